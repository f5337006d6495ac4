// Code blocks: fences, info-word languages, cutting lines into rows and the
// syntax colouriser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "document/context.h"
#include "document/builder.h"
#include "document/code.h"
#include "document/model.h"
#include "fonts/fontset.h"
#include "fonts/textcalls.h"

namespace {

// ---- Fences -----------------------------------------------------------------

struct FenceCase {
    const char *line;
    int is_fence;
    // This and the next two fields count for fences alone. The loop skips them when is_fence is 0,
    // so those entries can hold zeros and a null info_word without the null reaching the string
    // comparison.
    char fence_char;
    uint32 run_length;
    const char *info_word;  // expected text at info start, info word length long
};

TEST(CodeFence, RecognisesFencesAndInfoWords) {
    const FenceCase cases[] = {
        {"```", 1, '`', 3, ""},
        {"~~~", 1, '~', 3, ""},
        {"````python", 1, '`', 4, "python"},
        {"   ~~~  c++ {.numberLines}  \r", 1, '~', 3, "c++"},
        {"```js{linenos=true}", 1, '`', 3, "js"},
        {"```{.python}", 1, '`', 3, "{.python}"},
        {"``` rust extra words", 1, '`', 3, "rust"},
        {"```   \r", 1, '`', 3, ""},
        {"``````````", 1, '`', 10, ""},
        {"~~~ a`b", 1, '~', 3, "a`b"},  // backticks are fine after tildes
        {"~~~~~~", 1, '~', 6, ""},
        {"``` a`b", 0, 0, 0, nullptr},  // a backtick after a backtick run
        {"```python`", 0, 0, 0, nullptr},
        {"``", 0, 0, 0, nullptr},
        {"~~", 0, 0, 0, nullptr},
        {"`~~", 0, 0, 0, nullptr},
        {"~`~", 0, 0, 0, nullptr},
        {"text ```", 0, 0, 0, nullptr},
        {"   ", 0, 0, 0, nullptr},
        {"", 0, 0, 0, nullptr},
    };
    for (const FenceCase &c : cases) {
        SCOPED_TRACE(c.line);
        char ch = 0;
        // The 99 must be overwritten even when a fence has no info word. If it were left in place,
        // info + 99 would exceed the length of these short lines and the range check below would
        // fail.
        uint32 run = 0, info = 0, info_length = 99;
        uint32 length = (uint32)strlen(c.line);
        ASSERT_EQ(parse_fence(c.line, length, &ch, &run, &info, &info_length), c.is_fence);
        if (!c.is_fence)
            continue;
        EXPECT_EQ(ch, c.fence_char);
        EXPECT_EQ(run, c.run_length);
        // Fatal, because the next line builds a string from these offsets and would read past the
        // line if they were wrong. For "   ~~~  c++ {.numberLines}" the word starts at 3 + 3 + 2 =
        // 8 and is 3 long.
        ASSERT_LE(info + info_length, length);
        EXPECT_EQ(std::string(c.line + info, info_length), c.info_word);
    }
}

TEST(CodeFence, InfoIsMeasuredWithinTheGivenLength) {
    // The line continues past its length with a backtick and more words.
    const char text[] = "```go``` x";
    uint32 run = 0, info = 0, info_length = 0;
    // The length 5 covers just "```go". Reading on would meet a backtick, which after a backtick
    // run means no fence, so a result of 1 shows that the bound is kept. The null shows that the
    // fence character is an optional result.
    ASSERT_EQ(parse_fence(text, 5, nullptr, &run, &info, &info_length), 1);
    EXPECT_EQ(run, 3u);
    EXPECT_EQ(info, 3u);
    EXPECT_EQ(info_length, 2u);
}

// ---- Languages --------------------------------------------------------------

TEST(CodeLanguage, DetectsAliasesInAnyCase) {
    // Braces, dots, blanks and a carriage return around a word are ignored, but the rest must
    // match an alias as a whole: "pythonx" runs past one, "c+" and "objective" stop short of one,
    // and all three fall back to the generic language.
    const struct {
        const char *word;
        int language;
    } cases[] = {
        {"c", CODE_LANG_C},           {"h", CODE_LANG_C},
        {"C++", CODE_LANG_C},         {"Objective-C", CODE_LANG_C},
        {"arduino", CODE_LANG_C},     {"PY", CODE_LANG_PYTHON},
        {"python3", CODE_LANG_PYTHON}, {"{.python}", CODE_LANG_PYTHON},
        {" .rust }\r", CODE_LANG_RUST}, {"TypeScript", CODE_LANG_JS},
        {"json", CODE_LANG_JS},       {"C#", CODE_LANG_JAVA},
        {"kotlin", CODE_LANG_JAVA},   {"golang", CODE_LANG_GO},
        {"PowerShell", CODE_LANG_SHELL}, {"arexx", CODE_LANG_SHELL},
        {"PostgreSQL", CODE_LANG_SQL}, {"lua", CODE_LANG_LUA},
        {"PHP", CODE_LANG_PHP},       {"m68k", CODE_LANG_ASM},
        {"68000", CODE_LANG_ASM},     {"s", CODE_LANG_ASM},
        {"x86", CODE_LANG_ASM},
        {"frobnicate", CODE_LANG_GENERIC}, {"pythonx", CODE_LANG_GENERIC},
        {"c+", CODE_LANG_GENERIC},    {"objective", CODE_LANG_GENERIC},
        {"c|h", CODE_LANG_GENERIC},   {"", CODE_LANG_GENERIC},
        {"{}", CODE_LANG_GENERIC},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(detect_language(c.word, (uint32)strlen(c.word)), c.language);
    }
}

// ---- Colouring --------------------------------------------------------------

// One letter per class: plain, keyword, type, string, comment, number,
// preprocessor, function.
const char CLASS_LETTERS[] = ".ktscnpf";

// Rebuilds a line's colouring from the reported pieces, with one letter in classes for each byte.
// Start a fresh one for each colouring run, because next and last_class describe the pieces seen
// so far.
struct Collected {
    std::string classes;
    uint32 next = 0;
    // No colour class is -1, so the first piece passes the check against its left neighbour
    // whatever its class.
    int last_class = -1;
};

void collect(void *data, uint32 start, uint32 end, int colour_class) {
    Collected *c = static_cast<Collected *>(data);
    EXPECT_EQ(start, c->next) << "pieces must follow each other without gaps";
    EXPECT_LT(start, end);
    EXPECT_NE(colour_class, c->last_class) << "neighbouring pieces of one class are joined";
    // Fatal, since the class indexes CLASS_LETTERS below. A fatal failure only leaves this
    // callback: the colouring goes on, and as next has not moved, the following piece is reported
    // as a gap too.
    ASSERT_GE(colour_class, 0);
    ASSERT_LE(colour_class, 7);
    // The EXPECT_LT above records a failure but does not stop. With end below start the unsigned
    // difference would wrap to a huge count, so the append has to be skipped.
    if (end > start)
        c->classes.append(end - start, CLASS_LETTERS[colour_class]);
    c->next = end;
    c->last_class = colour_class;
}

// Colours a line; checks that the pieces cover it and that the state is the
// same without a reporter.
std::string colour(int language, int state_in, const std::string &line, int *state_out) {
    Collected c;
    *state_out = colour_code_line(language, state_in, line.data(), (uint32)line.size(), collect, &c);
    // The callback compares each piece with the one before it and cannot notice a missing tail.
    // This check finds it; for an empty line, no pieces and next at 0 is the right outcome.
    EXPECT_EQ(c.next, line.size()) << "pieces must cover the line";
    EXPECT_EQ(colour_code_line(language, state_in, line.data(), (uint32)line.size(), nullptr,
                               nullptr),
              *state_out);
    return c.classes;
}

struct ColourCase {
    int language;
    // The state the line before ended in: 0 for normal, 1 inside a block comment, 2 inside a
    // string opened by three double quotes, 3 inside one opened by three single quotes.
    int state_in;
    const char *line;
    // One letter per byte, not per character. The name in the "gr..e(1)" case is five characters
    // but seven bytes, because two of them take two bytes in UTF-8, so it needs seven letters.
    const char *classes;
    int state_out;
};

TEST(CodeColour, ClassesPerLanguage) {
    // A state that a language cannot produce is treated as normal: Python with state 1 colours "x
    // # y" as fresh code. Four double quotes in Python leave state 2, as three open the string and
    // the fourth is content. Language 42 has no entry of its own and gets the generic rules, so "#
    // x" is a comment.
    const ColourCase cases[] = {
        // C family: types, functions, preprocessor, strings with escapes, numbers.
        {CODE_LANG_C, 0, "int main(void) {", "ttt.ffff.tttt...", 0},
        {CODE_LANG_C, 0, "  #include <stdio.h>", "..pppppppp.sssssssss", 0},
        {CODE_LANG_C, 0, "#define MAX 10 // x", "pppppppppppppp.cccc", 0},
        {CODE_LANG_C, 0, "x = \"a\\\"b\" + 'c';", "....ssssss...sss.", 0},
        {CODE_LANG_C, 0, "Int y; int z;", ".......ttt...", 0},
        {CODE_LANG_C, 0, "a /* b */ c", "..ccccccc..", 0},
        {CODE_LANG_C, 0, "/*/ x", "ccccc", 1},  // the opener's "*" does not close
        {CODE_LANG_C, 0, "v = 0x1F + 2.5e3;", "....nnnn...nnnnn.", 0},
        {CODE_LANG_C, 0, "if (n1 > 0) return;", "kk.......n..kkkkkk.", 0},
        {CODE_LANG_C, 0, "foo (x) ULONG", "fff.....ttttt", 0},
        {CODE_LANG_C, 0, "gr\xC3\xB6\xC3\x9F" "e(1)", "fffffff.n.", 0},
        {CODE_LANG_C, 0, "s = \"open", "....sssss", 0},  // strings end with the line
        {CODE_LANG_C, 1, "*/#if X", "ccppppp", 0},
        {CODE_LANG_C, 2, "\"\"\"a", "ssss", 0},  // no triple quotes in C
        // Python: triple-quoted strings carried across lines.
        {CODE_LANG_PYTHON, 0, "def f(x):", "kkk.f....", 0},
        {CODE_LANG_PYTHON, 0, "None or none", "kkkk.kk.....", 0},
        {CODE_LANG_PYTHON, 0, "print(len(x))", "fffff.fff....", 0},
        {CODE_LANG_PYTHON, 0, "x = '''a''' # c", "....sssssss.ccc", 0},
        {CODE_LANG_PYTHON, 0, "\"\"\"\"\"\"", "ssssss", 0},
        {CODE_LANG_PYTHON, 0, "s = \"\"\"doc", "....ssssss", 2},
        {CODE_LANG_PYTHON, 2, "more\"\"\" + 1", "sssssss...n", 0},
        {CODE_LANG_PYTHON, 2, "still ''' open", "ssssssssssssss", 2},
        {CODE_LANG_PYTHON, 0, "'''", "sss", 3},
        {CODE_LANG_PYTHON, 0, "\"\"\"\"", "ssss", 2},
        {CODE_LANG_PYTHON, 3, "abc", "sss", 3},
        {CODE_LANG_PYTHON, 1, "x # y", "..ccc", 0},  // no block comments
        // JavaScript and TypeScript.
        {CODE_LANG_JS, 0, "let s = `t${x}`; // c", "kkk.....sssssss..cccc", 0},
        {CODE_LANG_JS, 0, "const p: Promise<string> = null;", "kkkkk....ttttttt.tttttt....kkkk.",
         0},
        {CODE_LANG_JS, 0, "/** doc", "ccccccc", 1},
        // Java family, Rust, Go.
        {CODE_LANG_JAVA, 0, "public String s = \"x\";", "kkkkkk.tttttt.....sss.", 0},
        {CODE_LANG_RUST, 0, "fn main() -> Vec<u8> {", "kk.ffff......ttt.tt...", 0},
        {CODE_LANG_RUST, 0, "&'a str", "....ttt", 0},  // no single-quoted strings
        {CODE_LANG_GO, 0, "func f() error {", "kkkk.f...ttttt..", 0},
        {CODE_LANG_GO, 0, "s := `raw`", ".....sssss", 0},
        // Shell, SQL, Lua, PHP.
        {CODE_LANG_SHELL, 0, "echo \"$HOME\" # note", "kkkk.sssssss.cccccc", 0},
        {CODE_LANG_SQL, 0, "SELECT id FROM t WHERE n = 'a' -- c",
         "kkkkkk....kkkk...kkkkk.....sss.cccc", 0},
        {CODE_LANG_SQL, 0, "select Count(*) from T", "kkkkkk.fffff....kkkk..", 0},
        {CODE_LANG_SQL, 0, "Name VarChar(10)", ".....ttttttt.nn.", 0},
        {CODE_LANG_SQL, 0, "/* a */ Null", "ccccccc.kkkk", 0},
        {CODE_LANG_LUA, 0, "local x = nil -- c", "kkkkk.....kkk.cccc", 0},
        {CODE_LANG_PHP, 0, "echo $x; # c", "kkkk.....ccc", 0},
        {CODE_LANG_PHP, 0, "$x = 1; // c", ".....n..cccc", 0},
        // Assembler: "*" comments in column one, "#" and "$" numbers, any case.
        {CODE_LANG_ASM, 0, "* comment", "ccccccccc", 0},
        {CODE_LANG_ASM, 0, "  move.l #$10,d0 ; c", "..kkkk....nnn.tt.ccc", 0},
        {CODE_LANG_ASM, 0, "MOVEQ #1,D0", "kkkkk.nn.tt", 0},
        {CODE_LANG_ASM, 0, "x * 2", "....n", 0},
        {CODE_LANG_ASM, 0, "\tdc.b $FF", ".kk...nnn", 0},
        // Generic rules: both line comments, block comments, no vocabulary.
        {CODE_LANG_GENERIC, 0, "# hash", "cccccc", 0},
        {CODE_LANG_GENERIC, 0, "x // y", "..cccc", 0},
        {CODE_LANG_GENERIC, 0, "run(\"a\") /* b */", "fff.sss..ccccccc", 0},
        {CODE_LANG_GENERIC, 0, "if int x", "........", 0},
        {CODE_LANG_GENERIC, 1, "a */ b", "cccc..", 0},
        {42, 0, "# x", "ccc", 0},
        // No language: nothing is coloured and nothing carried.
        {CODE_LANG_NONE, 0, "int x; // c", "...........", 0},
        {CODE_LANG_NONE, 1, "/* still", "........", 0},
    };
    for (const ColourCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "language " << c.language << ": " << c.line);
        int state = -1;
        EXPECT_EQ(colour(c.language, c.state_in, c.line, &state), c.classes);
        EXPECT_EQ(state, c.state_out);
    }
}

TEST(CodeColour, BlockCommentCarriedAcrossLines) {
    // The empty third line reports no pieces but has to hand on state 1. If it fell back to 0,
    // "end" on the next line would be coloured as code.
    const char *lines[] = {"int a; /* open", "still inside", "", "end */ return 0;", "int b;"};
    const char *classes[] = {"ttt....ccccccc", "cccccccccccc", "", "cccccc.kkkkkk.n.", "ttt..."};
    const int states[] = {1, 1, 1, 0, 0};
    int state = 0;
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(lines[i]);
        int out = -1;
        EXPECT_EQ(colour(CODE_LANG_C, state, lines[i], &out), classes[i]);
        EXPECT_EQ(out, states[i]);
        // The state returned, not the expected one, goes into the next line, so the lines are
        // chained as in a real block and one wrong state also shows up in the lines after it.
        state = out;
    }
}

TEST(CodeColour, NoCaseOnlyWhereTheLanguageSaysSo) {
    // SQL and assembler match words in any case. Elsewhere the spelling counts: C knows BYTE but
    // not byte, and Rust has both self and Self but not SELF.
    const struct {
        int language;
        const char *word;
        char expected;
    } cases[] = {
        {CODE_LANG_SQL, "SELECT", 'k'}, {CODE_LANG_SQL, "select", 'k'},
        {CODE_LANG_SQL, "SeLeCt", 'k'}, {CODE_LANG_SQL, "BIGINT", 't'},
        {CODE_LANG_ASM, "RTS", 'k'},    {CODE_LANG_ASM, "A7", 't'},
        {CODE_LANG_C, "RETURN", '.'},   {CODE_LANG_C, "Int", '.'},
        {CODE_LANG_C, "BYTE", 't'},     {CODE_LANG_C, "byte", '.'},
        {CODE_LANG_PYTHON, "true", '.'}, {CODE_LANG_PYTHON, "True", 'k'},
        {CODE_LANG_RUST, "self", 'k'},  {CODE_LANG_RUST, "Self", 'k'},
        {CODE_LANG_RUST, "SELF", '.'},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "language " << c.language << ": " << c.word);
        int state;
        std::string word = c.word;
        // The word stands alone with no parenthesis after it, so it cannot be taken for a function
        // name and its class comes from the vocabulary.
        EXPECT_EQ(colour(c.language, 0, word, &state), std::string(word.size(), c.expected));
    }
}

// Every word of every vocabulary is found: a word missing from its table would
// silently lose its colour.
TEST(CodeColour, EveryVocabularyWordIsFound) {
    // The bound is inclusive, so the entry at index CODE_LANG_COUNT is walked as well.
    for (int lang = 0; lang <= CODE_LANG_COUNT; lang++) {
        const CodeLanguage &l = code_languages[lang];
        // word_mask is the last index of the word table, not its size, hence the inclusive bound.
        // Slots without a word have a null text and are skipped.
        for (uint32 i = 0; i <= l.word_mask; i++) {
            const CodeWord &w = l.words[i];
            if (!w.text)
                continue;
            std::string word(w.text, w.length);
            SCOPED_TRACE(testing::Message() << "language " << lang << ": " << word);
            int state;
            // The expected class is taken from the table entry itself, so a word added to a
            // vocabulary is tested without a change here.
            EXPECT_EQ(colour(lang, 0, word, &state),
                      std::string(word.size(), CLASS_LETTERS[w.colour_class]));
        }
    }
}

// ---- Resuming at a wrapped piece --------------------------------------------

// The pieces reported from offset from on, as "start-end:class " words.
struct Pieces {
    uint32 from;
    std::string text;
};

// Drops pieces that end at or before from and clips one that straddles it, so that colouring from
// the line start and colouring from the middle can be compared as text. With from at 5, a comment
// piece from 2 to 9 becomes "5-9:c ".
void collect_from(void *data, uint32 start, uint32 end, int colour_class) {
    Pieces *p = static_cast<Pieces *>(data);
    if (end <= p->from)
        return;
    p->text += std::to_string(std::max(start, p->from)) + "-" + std::to_string(end) + ":" +
               CLASS_LETTERS[colour_class] + " ";
}

struct ResumeCase {
    int language;
    int state_in;
    const char *line;
};

// From every offset of each line and up to every length beyond it (the
// painter colours to the end of the row's piece), resuming reports what
// colouring from the line start reports there.
TEST(CodeResume, EveryOffsetAndLengthMatchesColouringFromTheLineStart) {
    const ResumeCase cases[] = {
        {CODE_LANG_C, 0, "  #  include  <std io.h> int x=foo (1.5e3,\"a\\\"b\\\\\", 'c');"},
        {CODE_LANG_C, 0, "#define  X  \t <y> double dou /* com */ y /* open"},
        {CODE_LANG_C, 0, "# if\t x"},
        {CODE_LANG_C, 1, "still */ #if x // tail"},
        {CODE_LANG_C, 1, "never closed ** / *"},
        {CODE_LANG_C, 0, "a_very_long_identifier_beyond_the_vocabulary(x) do in int"},
        {CODE_LANG_PYTHON, 0, "x = \"\"\"doc\"\"\" + '''a''' + \"\" '''open"},
        {CODE_LANG_PYTHON, 2, "end\"\" \"\"\" def f(): return 'x' # c"},
        {CODE_LANG_PYTHON, 3, "'' still open"},
        {CODE_LANG_JS, 0, "let s = `a${b}` + f(\"\\\\\\\\\\\") /**/ 0x1f"},
        {CODE_LANG_ASM, 0, "* comment line"},
        {CODE_LANG_ASM, 0, "  MOVE.L #$1F,d0 ; x"},
        {CODE_LANG_SQL, 0, "SELECT a -- c"},
        {CODE_LANG_LUA, 0, "local t = 'x' --[[ no block ]]"},
        {CODE_LANG_GENERIC, 0, "# a // b /* c */ d"},
    };
    // Indexed by resume mode, with CODE_RESUME_WORD as the highest. A mode added after it needs a
    // larger vector here and a wider loop at the end of the test.
    std::vector<bool> modes_seen(CODE_RESUME_WORD + 1);
    for (const ResumeCase &c : cases) {
        SCOPED_TRACE(c.line);
        const uint32 n = (uint32)strlen(c.line);
        // A row at every offset, as if the line were cut after each byte.
        std::vector<Row> rows(n, Row{});
        // The line is taken to begin at offset 100 of its text, the value passed last to
        // code_resume_rows. Resume offsets count from the line start, so a base other than zero
        // shows whether it is subtracted.
        for (uint32 a = 0; a < n; a++)
            rows[a].text_start = 100 + a;
        // Filling in the resume points must also give the state at the line's end, the same one
        // that plain colouring returns.
        EXPECT_EQ(code_resume_rows(c.language, c.state_in, c.line, n, rows.data(), n, 100),
                  colour_code_line(c.language, c.state_in, c.line, n, nullptr, nullptr));
        // The first row starts where the line starts and has nothing to resume, so the loop below
        // begins at offset 1.
        EXPECT_EQ(rows[0].code_resume, CODE_RESUME_LINE);
        for (uint32 a = 1; a < n; a++) {
            CodeResume resume = {rows[a].code_resume, rows[a].piece.resume_at};
            modes_seen[resume.mode] = true;
            for (uint32 e = a + 1; e <= n; e++) {
                Pieces whole = {a, ""}, resumed = {a, ""};
                // The reference run also ends at e instead of colouring the full line and cutting
                // the result. A token can look different when its end is cut off, as with a
                // comment opener that loses its second character.
                colour_code_line(c.language, c.state_in, c.line, e, collect_from, &whole);
                // Starts from the stored resume point instead of the line start, yet gets the same
                // state_in, because a resume point is worked out for a line entered in one
                // particular state.
                colour_code_from(c.language, c.state_in, resume, c.line, a, e, collect_from,
                                 &resumed);
                ASSERT_EQ(resumed.text, whole.text)
                    << "from " << a << " to " << e << ", mode " << (int)resume.mode;
            }
        }
    }
    // Makes sure the lines above exercise the modes from CODE_RESUME_TOKEN to CODE_RESUME_WORD. If
    // a changed case no longer reaches one of them, the comparison would still pass but prove
    // less.
    for (int mode = CODE_RESUME_TOKEN; mode <= CODE_RESUME_WORD; mode++)
        EXPECT_TRUE(modes_seen[mode]) << "no case resumes in mode " << mode;
}

// A row's resume point is only read: any mode and offset, even one the line
// cannot give, colours inside the line and covers the piece.
TEST(CodeResume, AnyResumePointStaysInsideTheLine) {
    // The piece under test starts at offset 5, the double quote, and the line is 14 bytes long.
    // The resume offsets tried are the line start, the second byte of the comment opener, the
    // piece start, one byte beyond it and the line's end.
    const std::string line = "x /* \"'''`# 1a";
    const uint32 n = (uint32)line.size();
    for (int lang = CODE_LANG_NONE; lang <= CODE_LANG_COUNT; lang++)
        for (uint8 mode = 0; mode <= CODE_RESUME_WORD + 1; mode++)
            for (uint32 at : {0u, 3u, 5u, 6u, n}) {
                SCOPED_TRACE(testing::Message() << lang << " " << (int)mode << " " << at);
                Pieces p = {5, ""};
                colour_code_from(lang, CODE_STATE_TRIPLE_SINGLE, CodeResume{mode, at}, line.data(),
                                 5, n, collect_from, &p);
                // collect_from clips at 5, so the text must begin with "5-" whether colouring
                // started there or earlier. The next check wants a piece that ends at 14, the end
                // of the line.
                EXPECT_EQ(p.text.substr(0, 2), "5-");
                EXPECT_NE(p.text.find("-" + std::to_string(n) + ":"), std::string::npos);
            }
}

// ---- Cutting lines into rows ------------------------------------------------

TEST(CodeWrap, ColumnsPerRow) {
    // The columns are (width - margin - indent - 22) / char_width, raised to at least 10, less the
    // one kept free. For the second case that is (422 - 12 - 20 - 22) / 8 = 46, so 45. The lower
    // limit also covers zero and negative widths.
    const struct {
        int32 width, margin, indent, char_width, columns;
    } cases[] = {
        {422, 0, 0, 8, 49},    // (422 - 22) / 8 = 50 columns, one kept free
        {422, 12, 20, 8, 45},  // margin and indent narrow the row
        {110, 0, 0, 8, 10},    // 11 columns
        {102, 0, 0, 8, 9},     // 10 columns
        {101, 0, 0, 8, 9},     // 9 columns: below 10
        {0, 0, 0, 8, 9},
        {-500, 12, 0, 8, 9},
        {400, 0, 0, 0, 377},   // no character width: one pixel per column
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.margin << " " << c.indent << " "
                                        << c.char_width);
        EXPECT_EQ(code_row_columns(c.width, c.margin, c.indent, c.char_width), c.columns);
    }
}

struct Rows {
    const char *text;
    std::string rows;  // the rows' texts, "|" between them
    uint32 next;       // where the next row must start
    uint32 count;
};

void add_row(void *data, uint32 start, uint32 end) {
    Rows *r = static_cast<Rows *>(data);
    EXPECT_EQ(start, r->next) << "rows must follow each other";
    // Equal offsets are allowed, because an empty line still gives one row, and that row is empty.
    ASSERT_LE(start, end);
    if (r->count++)
        r->rows += '|';
    r->rows.append(r->text + start, end - start);
    r->next = end;
}

// Cuts text[start, end) into rows.
std::string cut(const std::string &text, int32 columns, uint32 start = 0, uint32 end = ~0u) {
    // Limits end to the text, so the default of ~0u means up to the end of the text.
    end = std::min(end, (uint32)text.size());
    // next begins at start, not 0, so a line in the middle of a text is checked with offsets of
    // that whole text.
    Rows r = {text.data(), "", start, 0};
    EXPECT_EQ(code_split_line(text.data(), start, end, columns, add_row, &r), r.count);
    EXPECT_EQ(r.next, end);
    return r.rows;
}

TEST(CodeWrap, CutsAtTheLastBlankPastHalfTheRow) {
    // A row cut at a blank keeps that blank at its end. In the last case the first nine digits
    // fill the row and the blank opens the second, where at column 0 it is not past half. That row
    // is therefore cut hard after "8", and the third, with its blank at column 1, after "7".
    const struct {
        const char *line;
        int32 columns;
        const char *rows;
    } cases[] = {
        {"", 10, ""},  // one empty row
        {"short", 10, "short"},
        {"exactly10!", 10, "exactly10!"},
        {"aaaa bbbb cccc", 10, "aaaa bbbb |cccc"},
        {"aaaaaa bb cc dd ee", 10, "aaaaaa bb |cc dd ee"},
        {"abcdef ghijkl", 10, "abcdef |ghijkl"},        // blank at column 6, past half
        {"abcde fghijkl", 10, "abcde fghi|jkl"},        // blank at column 5, not past half
        {"ab cdefghijklmn", 10, "ab cdefghi|jklmn"},    // only blank in the first half
        {"abcdefghijklmnopqrstuvw", 10, "abcdefghij|klmnopqrst|uvw"},
        {"abcdef\txyz", 10, "abcdef\t|xyz"},            // a tab is a blank and counts 4
        {"abcdefg\tx", 10, "abcdefg|\tx"},
        {"\tabcdefgh", 10, "\tabcdef|gh"},
        {"abcdefghij klm", 10, "abcdefghij| klm"},      // the blank that overflows starts a row
        {"123456789 123456789 123456789", 9, "123456789| 12345678|9 1234567|89"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(cut(c.line, c.columns), c.rows);
    }
}

TEST(CodeWrap, HardCutsKeepCharactersWhole) {
    std::string e_acute = "\xC3\xA9";
    std::string line;
    // Twelve characters of two bytes each, without a blank, force a hard cut. Ten columns must
    // take 20 bytes; counting bytes as columns would end the row after five characters.
    for (int i = 0; i < 12; i++)
        line += e_acute;
    std::string first, second;
    for (int i = 0; i < 10; i++)
        first += e_acute;
    second = e_acute + e_acute;
    EXPECT_EQ(cut(line, 10), first + "|" + second);
    // Stray bytes count one column each.
    EXPECT_EQ(cut(std::string(12, '\xFF'), 10), std::string(10, '\xFF') + "|\xFF\xFF");
    // Offsets are those of the text the line lies in.
    EXPECT_EQ(cut("xx\nabcdefghijkl\nyy", 10, 3, 15), "abcdefghij|kl");
    // A four-byte character after nine columns moves to the next row whole.
    EXPECT_EQ(cut("123456789\xF0\x9F\x98\x80", 9), "123456789|\xF0\x9F\x98\x80");
}

TEST(CodeWrap, PushesCodeRowsAndCarriesTheState) {
    std::string source = "int x; /* a long comment that wraps\n*/ y\n\n";
    Message message = {};
    message.text.data = source.data();
    message.text.len = (uint32)source.size();
    Message *messages = &message;
    FontSet fonts = {};
    fonts.char_width = 8;
    Document doc;
    doc_init(&doc, &messages, &fonts);
    doc.left_margin = 0;
    doc.width = 130;  // (130 - 20 - 22) / 8 = 11: rows of 10 columns
    // The context has to be there before quote_origin is set through it on the next line, so a
    // null result ends the test here.
    ASSERT_NE(doc_context(&doc), nullptr);
    doc.context->quote_origin = 5;
    // Filled by hand in place of the block parser. The zeroed code_state means the first line
    // starts as normal code. Depth, bar colour, indent and quote origin all differ, so a value
    // copied into the wrong row field shows up below.
    BlockState block = {};
    block.in_code = 1;
    block.code_language = CODE_LANG_C;
    block.code_quote_depth = 2;
    block.bar_colour = 14;
    block.code_indent = 20;

    const char *text = source.data();
    // The ranges leave out the newlines at 35, 40 and 41. The calls must follow the order of the
    // lines, because each one starts from the code_state that the call before left in the block.
    wrap_code_line(&doc, &message, text, 0, 35, &block);
    EXPECT_EQ(block.code_state, CODE_STATE_BLOCK_COMMENT);
    wrap_code_line(&doc, &message, text, 36, 40, &block);
    EXPECT_EQ(block.code_state, CODE_STATE_NORMAL);
    // Start and end are equal: a blank line of code still has to push a row, or it would vanish
    // from the block.
    wrap_code_line(&doc, &message, text, 41, 41, &block);

    const struct {
        const char *text;
        uint32 line_start;
        int code_state;
        int resume;  // where colouring the piece picks up: the line start, or the comment at 7
        uint32 resume_at;
    } expected[] = {
        {"int x; /* ", 0, 0, CODE_RESUME_LINE, 0},
        {"a long ", 0, 0, CODE_RESUME_BLOCK_COMMENT, 7},
        {"comment ", 0, 0, CODE_RESUME_BLOCK_COMMENT, 7},
        {"that wraps", 0, 0, CODE_RESUME_BLOCK_COMMENT, 7},
        {"*/ y", 36, 1, CODE_RESUME_LINE, 0},
        {"", 41, 0, CODE_RESUME_LINE, 0},
    };
    // Fatal, because the loop runs over the document's rows and uses the same index for expected,
    // which has six entries.
    ASSERT_EQ(doc.row_count, 6u);
    for (uint32 i = 0; i < doc.row_count; i++) {
        SCOPED_TRACE(i);
        const Row &row = doc.rows[i];
        EXPECT_EQ(row.kind, ROW_CODE);
        EXPECT_EQ(row_message(&doc, &row), &message);
        // text_start counts from the start of the message text, while resume_at counts from
        // line_start. Mixing the two goes unnoticed on the first line, where line_start is 0.
        EXPECT_EQ(std::string(text + row.text_start, row.piece.length), expected[i].text);
        EXPECT_EQ(row.piece.line_start, expected[i].line_start);
        EXPECT_EQ(row.code_state, expected[i].code_state);
        EXPECT_EQ(row.code_resume, expected[i].resume);
        EXPECT_EQ(row.piece.resume_at, expected[i].resume_at);
        EXPECT_EQ(row.code_language, CODE_LANG_C);
        EXPECT_EQ(row.quote_depth, 2);
        EXPECT_EQ(row.bar_colour, 14);
        EXPECT_EQ(row.indent, 20);
        EXPECT_EQ(row.quote_x, 5);
        EXPECT_EQ(row.flags, 0);
        EXPECT_EQ(row.height, 1);
    }
    doc_free(&doc);
}

// ---- Bad input ----------------------------------------------------------------

std::string noise(uint32 size, uint32 seed) {
    static const char alphabet[] = "\"'`/*#\\<>($;-{} \t\n\r09aZ_xf.\x80\xC3\xA9\xFF";
    std::string s(size, ' ');
    for (uint32 i = 0; i < size; i++) {
        // A linear congruential generator: one seed gives the same bytes on every run, so a
        // failure can be repeated. The upper half is used because the low bits of such a generator
        // repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        uint32 r = seed >> 16;
        // One time in eight this takes a raw byte, otherwise one from the alphabet, whose
        // characters open and close tokens. sizeof counts the terminating null as well, so null
        // bytes are drawn too.
        s[i] = (r & 7) == 7 ? (char)(r >> 3) : alphabet[(r >> 3) % (sizeof(alphabet))];
    }
    return s;
}

TEST(CodeBadInput, MegabyteLinesOfAnyBytes) {
    const uint32 size = 1u << 20;
    // After the noise come long runs of a single byte, some behind an opener that nothing closes.
    // Code that scanned to the line's end again from each byte would need about half a trillion
    // steps per line, which would show as a test that hardly finishes.
    std::vector<std::string> lines = {
        noise(size, 1),
        std::string(size, '"'),
        std::string(size, '\\'),
        std::string(size, '\0'),
        "/*" + std::string(size, '*'),
        "\"\"\"" + std::string(size, '\''),
        "#" + std::string(size, 'a') + "<" + std::string(size, ' '),
    };
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &line = lines[i];
        for (int lang = CODE_LANG_NONE; lang <= CODE_LANG_COUNT; lang++) {
            SCOPED_TRACE(testing::Message() << "line " << i << ", language " << lang);
            // The noise line is tried with all four starting states, the others with 0 and 3 to
            // limit the running time.
            for (int state = 0; state < 4; state += (i == 0 ? 1 : 3)) {
                Collected c;
                int out = colour_code_line(lang, state, line.data(), (uint32)line.size(), collect, &c);
                EXPECT_EQ(c.next, line.size());
                // The returned state is the input for the next line, so even for arbitrary bytes
                // it has to be one of the four known values.
                EXPECT_GE(out, 0);
                EXPECT_LE(out, 3);
            }
        }
        // Without a callback the rows are just counted. Nine columns is the narrowest row that
        // code_row_columns gives in the cases above, so this makes about as many rows as a line
        // can.
        uint32 rows = code_split_line(line.data(), 0, (uint32)line.size(), 9, nullptr, nullptr);
        EXPECT_GE(rows, 1u);
    }
}

}  // namespace
