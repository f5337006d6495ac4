// dos's ReadArgs (templates, keywords, quoting, errors) and SystemTags
// (programs started without a shell, their streams, failures).
#include "dos/dos.h"
#include "support/temproot.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Without ?: on purpose: g++ 12 at -O2 has been seen to build a wrong string
// from such a conditional.
std::string arg(uintptr_t v) {
    if (!v)
        return "<none>";
    return std::string(reinterpret_cast<const char *>(v));
}

TEST(ReadArgs, KeywordsByTemplate) {
    struct Case {
        const char *line;
        const char *language, *pubscreen;
    } cases[] = {
        {"LANGUAGE=deutsch", "deutsch", "<none>"},
        {"language deutsch PUBSCREEN Work", "deutsch", "Work"},
        {"PubScreen=\"My Screen\" LANGUAGE=\"\"", "", "My Screen"},
        {"", "<none>", "<none>"},
        {"  PUBSCREEN=a=b  ", "<none>", "a=b"},
    };
    for (const Case &c : cases) {
        RDArgs rd = {};
        // CS_Buffer takes a non-const pointer, hence the cast. The line has no newline at its end,
        // and CS_Length leaves out the NUL, so the empty line is passed with length 0.
        rd.RDA_Source.CS_Buffer = const_cast<char *>(c.line);
        rd.RDA_Source.CS_Length = static_cast<int32>(std::strlen(c.line));
        uintptr_t array[2] = {0, 0};
        ASSERT_EQ(IDOS->ReadArgs("LANGUAGE/K,PUBSCREEN/K", array, &rd), &rd) << c.line;
        // Copied before FreeArgs, because the strings the slots point to last only until then.
        std::string language = arg(array[0]), pubscreen = arg(array[1]);
        EXPECT_EQ(language, c.language) << c.line;
        EXPECT_EQ(pubscreen, c.pubscreen) << c.line;
        IDOS->FreeArgs(&rd);
    }
}

TEST(ReadArgs, BadLinesAreRefusedWithTheReason) {
    struct Case {
        const char *tmpl, *line;
        int32 error;
    } cases[] = {
        {"LANGUAGE/K,PUBSCREEN/K", "deutsch", ERROR_TOO_MANY_ARGS},  // a /K item needs its keyword
        {"LANGUAGE/K,PUBSCREEN/K", "LANGUAGE", ERROR_KEY_NEEDS_ARG},
        {"FILE/A,QUIET/S", "QUIET", ERROR_REQUIRED_ARG_MISSING},
    };
    for (const Case &c : cases) {
        RDArgs rd = {};
        rd.RDA_Source.CS_Buffer = const_cast<char *>(c.line);
        rd.RDA_Source.CS_Length = static_cast<int32>(std::strlen(c.line));
        uintptr_t array[2] = {0, 0};
        EXPECT_EQ(IDOS->ReadArgs(c.tmpl, array, &rd), nullptr) << c.line;
        // Read straight after the refusal, before another dos call can replace the code. With a
        // null answer there is nothing to pass to FreeArgs.
        EXPECT_EQ(IDOS->IoErr(), c.error) << c.line;
    }
}

TEST(ReadArgs, SwitchesAndPositionalItems) {
    RDArgs rd = {};
    // The switch comes first on the line though it is second in the template: QUIET must be
    // matched by name, leaving the quoted word for FILE. The slots follow the template's order,
    // not the line's.
    const char *line = "quiet \"a b.md\"";
    rd.RDA_Source.CS_Buffer = const_cast<char *>(line);
    rd.RDA_Source.CS_Length = static_cast<int32>(std::strlen(line));
    uintptr_t array[2] = {0, 0};
    ASSERT_NE(IDOS->ReadArgs("FILE/A,QUIET/S", array, &rd), nullptr);
    EXPECT_EQ(arg(array[0]), "a b.md");
    // A switch's slot holds a plain 1 and not a string pointer, so arg() must not be used on it.
    EXPECT_EQ(array[1], 1u);
    IDOS->FreeArgs(&rd);
}

class System : public ::testing::Test {
protected:
    // A script in T: that writes its arguments and input to T:out.
    void SetUp() override {
        script_ = root_.write("T:prog", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/out\"\ncat >> \"$(dirname \"$0\")/out\"\n");
        chmod(script_.c_str(), 0755);
    }
    std::string written() {
        for (int i = 0; i < 100; i++) {
            std::string s = read_file(root_.host("T:out"));
            if (!s.empty() && s.find("END") != std::string::npos)
                return s;
            usleep(50000);
        }
        return read_file(root_.host("T:out"));
    }
    TempRoot root_;
    std::string script_;
};

TEST_F(System, StartsWithoutAShellAndWithTheGivenInput) {
    std::ofstream(root_.host("T:in")) << "END";
    BPTR in = IDOS->Open("T:in", MODE_OLDFILE);
    BPTR out = IDOS->Open("NIL:", MODE_NEWFILE);
    ASSERT_NE(in, ZERO);
    // A shell would split the command at ;, expand $HOME and run rm; here these must arrive as
    // literal arguments, with only the quotes taken off.
    EXPECT_EQ(IDOS->SystemTags("T:prog \"two words\" ;rm $HOME -x", SYS_Input, in, SYS_Output, out, SYS_Asynch,
                               TRUE, NP_StackSize, 65536, TAG_END),
              0);
    EXPECT_EQ(written(), "two words|;rm|$HOME|-x|END");
}

TEST_F(System, SynchronousRunAnswersTheExitCodeAndFailuresAnswerMinusOne) {
    root_.write("T:in", "END");
    EXPECT_EQ(IDOS->SystemTags("T:prog RAM:x", TAG_END), 0);
    std::string s = read_file(root_.host("T:out"));
    EXPECT_EQ(s, "RAM:x|");  // only the program's own path is the host's
    root_.write("T:in", "END");
    CONST_STRPTR words[] = {"SYS:x@y.z", "RAM:x", "HOST:/etc", nullptr};
    EXPECT_EQ(IDOS->SystemTags("T:prog", SYS_Arguments, words, TAG_END), 0);
    EXPECT_EQ(read_file(root_.host("T:out")), "SYS:x@y.z|RAM:x|HOST:/etc|");
    EXPECT_EQ(IDOS->SystemTags("T:missing", TAG_END), -1);
    EXPECT_EQ(IDOS->IoErr(), ERROR_OBJECT_NOT_FOUND);
    root_.write("T:plain", "not a program");
    EXPECT_EQ(IDOS->SystemTags("T:plain", TAG_END), -1);
    EXPECT_EQ(IDOS->SystemTags("", TAG_END), -1);
}

}  // namespace
