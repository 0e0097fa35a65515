// Fuzzes the layout reader and what a loaded layout then does: any text is read as a layout file,
// started, run for a few frames with pointer presses, navigation codes and typed characters taken
// from the input, and drawn on the recording GL table. Bounded work whatever the text says.

#include "engine/core/NameHash.h"
#include "engine/input/Input.h"
#include "engine/layout/Layout.h"
#include "engine/resources/Resources.h"
#include "platform/RAL.h"
#include "tests/platform/GLRecorder.h"

#include <png.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>

namespace {
// Two small images and, when installed, the Play font, so items of the fuzzed text find
// something to draw under the names "img", "img2" and "play".
void RegisterResources() {
    char folder[] = "/tmp/korvane-fuzz-layout-XXXXXX";
    if (!mkdtemp(folder)) return;
    unsigned char pixels[8 * 8 * 4];
    for (int i = 0; i < 8 * 8 * 4; ++i) pixels[i] = (unsigned char)(i * 37);
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = 8;
    img.height = 8;
    img.format = PNG_FORMAT_RGBA;
    const std::string path = std::string(folder) + "/img.png";
    if (png_image_write_to_file(&img, path.c_str(), 0, pixels, 0, nullptr)) {
        Resources::Get().Add("img", path.c_str(), Resource_Texture2D);
        Resources::Get().Add("img2", path.c_str(), Resource_Texture2D);
    }
    const char* play = "/usr/share/fonts/truetype/play/Play-Regular.ttf";
    if (access(play, R_OK) == 0) Resources::Get().Add("play", play, Resource_Font);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GLRecorder* recorder = nullptr;
    static Input* input = nullptr;
    if (!recorder) {
        recorder = new GLRecorder;
        RAL::InitState();
        RAL::SetScreenMetrics(480, 320, 480, 320, 1.0f);
        RAL::FitViewport(-1, false);
        RegisterResources();
        input = new Input(nullptr);
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    Layout layout(nullptr, nullptr, nullptr);
    layout.LoadFromText(text.c_str());
    if (!layout.IsStarted()) layout.Start();
    layout.GotoAnimation("main");
    // Frames with input drawn from the last bytes of the text.
    for (int frame = 0; frame < 8; ++frame) {
        const uint8_t b = size ? data[(size - 1 - (size_t)frame % size)] : 0;
        PointerEvent e{float(b % 16) * 30.0f, float(b / 16) * 20.0f,
                       (frame & 1) ? PointerEvent::Up : PointerEvent::Down, 0.0, 1};
        input->HandlePointer(e);
        input->Navigate(b % 8);
        input->Update();
        Layout_TypeCharacter(b);
        layout.Update(frame == 3 ? 2.5f : 1.0f / 30.0f, input);
        layout.Draw();
        recorder->Clear();
    }
    layout.SetVariable("x", "?r0");
    Layout* again = layout.Reload();  // no file: the same layout
    (void)again;
    return 0;
}
