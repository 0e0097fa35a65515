// Packing with a key given per call: the same bytes as with that key set process-wide,
// and the process-wide key is left alone.

#include "engine/core/PackedText.h"

#include <gtest/gtest.h>

#include <string>

TEST(PackedTextKey, KeyPerCallEqualsTheProcessWideKey) {
    StringDyn previous(GetPackKey());
    for (bool compress : {false, true}) {
        const StringDyn text("cmd=add&leaderboard=T&score=5&mail=m <leaderboard> repeated repeated repeated");
        StringDyn global(text), keyed(text);
        SetPackKey("ABCDEFGHIJK");
        PackText(global, compress);
        SetPackKey("SOME OTHER KEY..");
        PackTextWithKey(keyed, compress, "ABCDEFGHIJK");
        EXPECT_STREQ(GetPackKey(), "SOME OTHER KEY..");
        ASSERT_EQ(std::string(global.CStr(), global.Length()), std::string(keyed.CStr(), keyed.Length()));
        StringDyn back(keyed);
        ASSERT_TRUE(UnpackTextWithKey(back, "ABCDEFGHIJK"));
        EXPECT_STREQ(back.CStr(), text.CStr());
        StringDyn wrong(keyed);
        UnpackTextWithKey(wrong, "ABCDEFGHIJX");
        EXPECT_STRNE(wrong.CStr(), text.CStr());
        EXPECT_STREQ(GetPackKey(), "SOME OTHER KEY..");
    }
    SetPackKey(previous.CStr());
}
