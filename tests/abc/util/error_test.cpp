// The reader's one error type shows its text as it is made, by the tree's
// rule: whatever layer passes it on hands a user nothing a terminal acts on,
// and names that differ only in bytes of no character still differ.
#include "abc/util/error.h"

#include <gtest/gtest.h>

#include <string>

TEST(ReadErrorTest, ItsTextIsShownAsItIsMade)
{
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"/root_xf/cubeShape", "/root_xf/cubeShape"},
        {"\x1b]0;owned\x07\xe2\x80\xae"
         "cba",
            "?]0;owned??cba"},
        {"caf\xe9", "caf\\xe9"},
        {"caf\xe8", "caf\\xe8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(std::string(zabc::ReadError("Object " + c.name + " failed").what()),
            "Object " + c.shown + " failed");
    }
}
