#include "engine/resources/Model.h"

#include "engine/core/FileData.h"
#include "engine/resources/WavefrontParser.h"

Model::Model(uint32_t key) : key(key)
{
}

void Model::SetParameters(const ResourceParameter* params, int count)
{
	for (int i = 0; params && i < count; ++i)
		if (params[i].key == NameHash("scale"))
			scale = (float)params[i].value.ToFloat();
}

bool Model::LoadFromData(FileData* data)
{
	if (!data || !data->Data() || data->Size() == 0)
		return false;
	return LoadFromText(reinterpret_cast<const char*>(data->Data()), data->Size(), data->FullPath().CStr());
}

bool Model::LoadFromText(const char* text, size_t length, const char* fullPath)
{
	if (!text)
		return false;
	{
		WavefrontParser parser(this);
		parser.Parse(text, length, fullPath);
		parser.ApplyHierarchy(fullPath);
	}
	if (scale != 0.0f)
		ScaleAll(scale);
	return true;
}

void Model::ScaleAll(float factor)
{
	const VLVec3 v = { factor, factor, factor };
	for (uint32_t i = 0; i < meshes.Count(); ++i)
		if (meshes[i]->vertices)
			meshes[i]->vertices->ScalePositions(v);
	for (uint32_t i = 0; i < subModels.Count(); ++i)
		subModels[i]->ScaleAll(factor);
}
