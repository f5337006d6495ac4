// Inline parser: Markdown text of one paragraph to span events, rendered as
// compact text by a recording sink, and find_attribute.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "document/inline.h"
#include "document/model.h"

namespace {

// ---- Recording sink ----------------------------------------------------------

// Events as text, separated by "|":
//   T[styles]text->target   source text (adjacent texts of one style and link merge)
//   R[styles](bytes)->target replacement
//   B                        hard break
//   P[styles](alt->src,width,in outer) picture
struct Recorder {
    // parse() appends link destinations behind the Markdown, so this string can be longer than the
    // parsed range. Text ranges are checked against start and end, while link targets are sliced
    // from the whole string.
    std::string text;  // the whole source, for ranges
    // The range handed to parse_inline. Text and picture ranges that leave it are recorded as
    // faults.
    uint32 start = 0, end = 0;
    std::vector<std::string> events;
    // Set after a text event and cleared by any other kind, so events.back() is a text entry
    // whenever this is 1.
    int merge_open = 0;  // the last event is a text that may take more
    uint16 last_style = 0;
    // Kept with its leading "->", so its size is exactly the length of the suffix that a merged
    // text must be inserted before.
    std::string last_link;
    std::string faults;  // ranges outside the parsed range or out of order
    uint32 last_text_end = 0;
    // Used for very large inputs, where storing the events would cost far more than the range
    // checks.
    int quiet = 0;  // check the invariants only, keep no events
};

// Turns style bits 0 to 10 into names, so the array order has to match the bit order of the style
// constants. A style of 3 gives "[bold+italic]", and 0 gives an empty string so that plain text
// shows no brackets.
std::string style_names(uint16 style) {
    static const char *const names[] = {"bold", "italic", "code",  "strike", "link", "image",
                                        "under", "mark",  "sup",  "sub",    "kbd"};
    std::string out;
    for (int bit = 0; bit < 11; bit++) {
        if (!(style & (1u << bit)))
            continue;
        out += out.empty() ? "" : "+";
        out += names[bit];
    }
    return out.empty() ? "" : "[" + out + "]";
}

std::string slice(const Recorder &r, uint32 from, uint32 length) {
    // Compares by subtraction because from + length could wrap in 32 bits. With 10 bytes of text,
    // from 8 and length 3 fail, as only 2 bytes are left.
    if (from > r.text.size() || length > r.text.size() - from)
        return "<out of text>";
    return r.text.substr(from, length);
}

// Callback that parse_inline calls for each event, with the Recorder as data. Bad ranges are
// collected in faults instead of being asserted here, so the caller can report them together with
// the Markdown that caused them.
int record(void *data, const SpanEvent *e) {
    Recorder &r = *static_cast<Recorder *>(data);
    // A zero-length target leaves this empty, which is why "[a]()" is expected as "T[link]a" with
    // the link style but no arrow.
    std::string link = e->link_length ? "->" + slice(r, e->link_start, e->link_length) : "";
    if (e->kind == SPAN_TEXT) {
        // A text must be non-empty, inside the range and not start before the previous text ended.
        // Gaps between texts are fine, since delimiters and tags produce no text.
        if (e->text_start < r.start || e->text_end > r.end || e->text_end <= e->text_start ||
            e->text_start < r.last_text_end)
            r.faults += "bad text range;";
        // Updated before the quiet return, so the order check works in both modes.
        r.last_text_end = e->text_end;
        if (r.quiet)
            return 0;
        std::string bytes = slice(r, e->text_start, e->text_end - e->text_start);
        // The parser may deliver one stretch of text in several events, and merging keeps the
        // expected strings independent of where it splits. Pieces with dropped source between them
        // merge too: "a</br>b" reads "Tab".
        if (r.merge_open && r.last_style == e->style && r.last_link == link) {
            std::string &last = r.events.back();
            // Inserts in front of the target suffix. "T[link]a->u" has 11 characters and the
            // suffix "->u" has 3, so "b" goes in at position 8 and gives "T[link]ab->u".
            last.insert(last.size() - r.last_link.size(), bytes);
            return 0;
        }
        r.events.push_back("T" + style_names(e->style) + bytes + link);
        r.merge_open = 1;
        r.last_style = e->style;
        r.last_link = link;
        return 0;
    }
    // A break, replacement or picture between two texts keeps them apart even when their style and
    // link are equal.
    r.merge_open = 0;
    // Unlike a text, a picture may have an empty range, because "![](p)" has no alt text. Its
    // source is checked against the whole string, since a reference destination lies behind the
    // parsed range.
    if (e->kind == SPAN_PICTURE &&
        (e->text_start < r.start || e->text_end > r.end || e->text_end < e->text_start ||
         e->link_start + e->link_length > r.text.size()))
        r.faults += "bad picture range;";
    if (r.quiet)
        return 0;
    if (e->kind == SPAN_REPLACEMENT) {
        if (e->replacement_length == 0 || e->replacement_length > SPAN_REPLACEMENT_MAX)
            r.faults += "bad replacement length;";
        r.events.push_back("R" + style_names(e->style) + "(" +
                           std::string(e->replacement, e->replacement_length) + ")" + link);
    } else if (e->kind == SPAN_BREAK) {
        r.events.push_back("B");
    } else if (e->kind == SPAN_PICTURE) {
        // For a picture the link fields hold the image source, and a surrounding link comes in the
        // outer_link fields. "[![i](p)](u)" therefore reads "P[link](i->p,in u)".
        std::string out = "P" + style_names(e->style) + "(" +
                          slice(r, e->text_start, e->text_end - e->text_start) + "->" +
                          slice(r, e->link_start, e->link_length);
        // A width of 0 stands for no width and is left out.
        if (e->picture_width)
            out += "," + std::to_string(e->picture_width);
        if (e->outer_link_length)
            out += ",in " + slice(r, e->outer_link_start, e->outer_link_length);
        r.events.push_back(out + ")");
    } else {
        r.faults += "bad kind;";
    }
    return 0;
}

// No events give an empty string, which is what a case such as "<img alt=x>" expects.
std::string joined(const Recorder &r) {
    std::string out;
    for (const std::string &e : r.events)
        out += (out.empty() ? "" : "|") + e;
    return out;
}

// ---- Fake definitions ----------------------------------------------------------

// Link definitions and footnotes of the fake message. Destinations live in the
// text after the parsed range, so the lookups can answer offsets into it.
struct Fakes {
    // Runs parallel to link_lengths: entry i of both describes the same definition, so they must
    // grow together.
    std::vector<std::pair<std::string, uint32>> links;  // label -> offset of destination
    std::vector<uint32> link_lengths;
    std::vector<std::string> footnotes;  // defined labels
    // Runs parallel to footnotes. Numbers are handed out at the first reference, not in the order
    // of definition.
    std::vector<int> numbers;            // number given, 0 until referenced
    int counter = 0;
    // Both lookups add to this list, footnote labels with a leading "^", so a test can see which
    // labels reached a lookup at all.
    std::vector<std::string> asked;      // labels the parser asked for
};

// The lookups get only a Document pointer, which they ignore, so their data has to come through
// this global. parse() points it at a local object just for the duration of parse_inline; it is
// null otherwise.
Fakes *fakes;

// Compares labels byte for byte, without folding case or blanks, so a test label must match its
// definition exactly. The outputs are written only on a match.
int fake_link(Document *, const char *label, uint32 length, uint32 *dest, uint32 *dest_length) {
    std::string asked(label, length);
    fakes->asked.push_back(asked);
    for (size_t i = 0; i < fakes->links.size(); i++) {
        if (fakes->links[i].first == asked) {
            *dest = fakes->links[i].second;
            *dest_length = fakes->link_lengths[i];
            return 1;
        }
    }
    return 0;
}

// Answers the footnote's number, or 0 for an undefined label. With "note;b;a" defined, the
// references b, a, b get 1, 2 and 1 again.
uint16 fake_footnote(Document *, const char *label, uint32 length) {
    std::string asked(label, length);
    fakes->asked.push_back("^" + asked);
    for (size_t i = 0; i < fakes->footnotes.size(); i++) {
        if (fakes->footnotes[i] == asked) {
            if (!fakes->numbers[i])
                fakes->numbers[i] = ++fakes->counter;
            return static_cast<uint16>(fakes->numbers[i]);
        }
    }
    return 0;
}

// A null links or footnotes string means that the parser gets no lookup of that kind, which
// differs from a lookup that finds nothing.
struct Options {
    int quote_depth = 0;
    uint16 style = 0;
    // The separators cannot be escaped: each item needs a "=", and the first one ends the label,
    // so a destination may contain "=" but not ";".
    const char *links = nullptr;      // "label=dest;label=dest"
    const char *footnotes = nullptr;  // "label;label"
    int quiet = 0;
};

// Owns copies of the results, because the Recorder and Fakes are gone once parse() returns.
struct Parsed {
    std::string events;
    std::string faults;
    std::vector<std::string> asked;
};

// Runs the parser over the whole Markdown string with fresh Recorder and Fakes objects, so
// footnote numbers start again at 1 for each call.
Parsed parse(const std::string &markdown, const Options &options = Options()) {
    Fakes f;
    Recorder r;
    r.text = markdown;
    r.start = 0;
    // Fixed before any destination is appended, which keeps the destinations outside the parsed
    // range.
    r.end = static_cast<uint32>(markdown.size());
    r.quiet = options.quiet;
    if (options.links) {
        std::string list = options.links;
        size_t at = 0;
        while (at < list.size()) {
            size_t semi = list.find(';', at);
            std::string item = list.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
            size_t eq = item.find('=');
            // The line end separates the destination from what stands before it, and the offset is
            // taken after it. For "[foo]" with "foo=/foo-url", the line end is byte 5, the
            // destination starts at 6 and its length is 12 - 3 - 1 = 8.
            r.text += '\n';
            f.links.push_back({item.substr(0, eq), static_cast<uint32>(r.text.size())});
            f.link_lengths.push_back(static_cast<uint32>(item.size() - eq - 1));
            r.text += item.substr(eq + 1);
            // Without a further ";" this moves to the end of the list, which ends the loop.
            at = semi == std::string::npos ? list.size() : semi + 1;
        }
    }
    if (options.footnotes) {
        std::string list = options.footnotes;
        size_t at = 0;
        while (at < list.size()) {
            size_t semi = list.find(';', at);
            f.footnotes.push_back(list.substr(at, semi == std::string::npos ? std::string::npos : semi - at));
            f.numbers.push_back(0);
            at = semi == std::string::npos ? list.size() : semi + 1;
        }
    }
    // Must be set before parse_inline runs, as the lookups dereference it without a check.
    fakes = &f;
    InlineParser parser{record, &r, options.links ? fake_link : nullptr,
                        options.footnotes ? fake_footnote : nullptr, nullptr};
    // The text pointer is taken only now, after the last append, since appending can move the
    // string's buffer.
    parse_inline(&parser, r.text.data(), r.start, r.end, options.style, options.quote_depth);
    fakes = nullptr;
    return {joined(r), r.faults, f.asked};
}

struct InlineCase {
    const char *markdown;
    const char *events;
};

// Checks the recorded faults as well as the events. EXPECT lets the remaining cases run after a
// failure, and the Markdown in the message tells which one failed.
void expect_events(const InlineCase *cases, size_t count, const Options &options = Options()) {
    for (size_t i = 0; i < count; i++) {
        Parsed p = parse(cases[i].markdown, options);
        EXPECT_EQ(p.events, cases[i].events) << "markdown: " << cases[i].markdown;
        EXPECT_EQ(p.faults, "") << "markdown: " << cases[i].markdown;
    }
}

// Needs a real array, as sizeof on a pointer would give a wrong count. The "##" drops the comma
// when no options are passed.
#define EXPECT_CASES(cases, ...) expect_events(cases, sizeof(cases) / sizeof(cases[0]), ##__VA_ARGS__)

// ---- Line ends and escapes -------------------------------------------------------

TEST(InlineParser, LineEndsAndBreaks) {
    // Two or more blanks, or an unescaped backslash, before a line end are expected to make a hard
    // break; otherwise the line end becomes a single blank. The blanks around it belong to neither
    // text.
    const InlineCase cases[] = {
        {"a   \nb", "Ta|B|Tb"},
        {"a  \nb", "Ta|B|Tb"},
        {"a \nb", "Ta|R( )|Tb"},
        {"a\nb", "Ta|R( )|Tb"},
        {"a\\\nb", "Ta|B|Tb"},
        {"a\\\\\nb", "Ta\\|R( )|Tb"},  // the backslash before the line end is escaped
        {"a\n   b", "Ta|R( )|Tb"},
        {"a  \r\nb", "Ta|B|Tb"},
        {"a\r\nb", "Ta|R( )|Tb"},
        {"a\n", "Ta"},        // nothing follows: no break
        {"a  \n  ", "Ta"},
        {"a<br>b", "Ta|B|Tb"},
        {"a<br/>b", "Ta|B|Tb"},
        {"a<BR />b", "Ta|B|Tb"},
        {"a</br>b", "Tab"},
    };
    EXPECT_CASES(cases);
}

// The quote depth limits how many ">" are skipped on a continuation line. At depth 1, "> > b"
// keeps its second marker as text; at depth 2 both go; at depth 0 none do. The last check expects
// the same inside a code span.
TEST(InlineParser, ContinuationLinesSkipQuoteMarkers) {
    Options depth1, depth2;
    depth1.quote_depth = 1;
    depth2.quote_depth = 2;
    EXPECT_EQ(parse("a\n> > b", depth1).events, "Ta|R( )|T> b");
    EXPECT_EQ(parse("a\n > >  b", depth2).events, "Ta|R( )|Tb");
    EXPECT_EQ(parse("a\n> b", Options()).events, "Ta|R( )|T> b");
    EXPECT_EQ(parse("`a\n> b`", depth1).events, "T[code]a|R[code]( )|T[code]b");
}

TEST(InlineParser, BackslashEscapes) {
    // Backslashes are doubled by C++, so the first case is the text \*a*. Before punctuation the
    // backslash disappears; before a letter, a blank or the end it stays. In the case with two
    // backslashes the first escapes the second, which leaves the star free to open italic.
    const InlineCase cases[] = {
        {"\\*a*", "T*a*"},
        {"\\a", "T\\a"},
        {"a\\", "Ta\\"},
        {"\\`x`", "T`x`"},
        {"\\[a](u)", "T[a](u)"},
        {"\\&copy;", "T&copy;"},
        {"\\<b>x", "T<b>x"},
        {"\\\\*a*", "T\\|T[italic]a"},
        {"\\ a", "T\\ a"},
    };
    EXPECT_CASES(cases);
}

// ---- Code spans ----------------------------------------------------------------------

TEST(InlineParser, CodeSpans) {
    // A span ends only at a backtick run as long as its opener. One blank or line end is removed
    // from each side if both sides have one and the content is not all blank: two blanks around
    // "a" leave one, while a blank on one side only stays.
    const InlineCase cases[] = {
        {"`a`", "T[code]a"},
        {"a `b` c", "Ta |T[code]b|T c"},
        {"`` a`b ``", "T[code]a`b"},
        {"` `", "T[code] "},
        {"`  `", "T[code]  "},
        {"`  a  `", "T[code] a "},
        {"` a`", "T[code] a"},
        {"``a`", "T``a`"},
        {"`a``", "T`a``"},
        {"`*a* [b](u) <b>`", "T[code]*a* [b](u) <b>"},
        {"`a\nb`", "T[code]a|R[code]( )|T[code]b"},
        {"`\na\n`", "T[code]a"},
        {"`a  \n  b`", "T[code]a  |R[code]( )|T[code]b"},
        {"```a``b```", "T[code]a``b"},
    };
    EXPECT_CASES(cases);
}

// ---- Emphasis and strikethrough ---------------------------------------------------------

TEST(InlineParser, EmphasisOpensOnlyWithACloser) {
    // A delimiter without a matching closer stays text, as does an opener followed by a blank or a
    // closer preceded by one. A star inside a closed code span does not count as a closer.
    const InlineCase cases[] = {
        {"*a*", "T[italic]a"},
        {"_a_", "T[italic]a"},
        {"**a**", "T[bold]a"},
        {"__a__", "T[bold]a"},
        {"***a***", "T[bold+italic]a"},
        {"*a", "T*a"},
        {"a * b", "Ta * b"},
        {"**a*", "T**a*"},
        {"* a*", "T* a*"},
        {"*a *", "T*a *"},
        {"**", "T**"},
        {"*a*bc", "T[italic]a|Tbc"},
        {"a*b*c", "Ta|T[italic]b|Tc"},
        {"*a \\* b", "T*a * b"},
        {"*a `*` b*", "T[italic]a |T[italic+code]*|T[italic] b"},
        {"*a `b* c", "T[italic]a `b|T c"},  // an unclosed span hides no closer
    };
    EXPECT_CASES(cases);
}

// Between two word characters an underscore neither opens nor closes, so "_a_b" stays text, while
// "_a_b_" is italic up to its last underscore.
TEST(InlineParser, UnderscoresInsideWords) {
    const InlineCase cases[] = {
        {"snake_case_word", "Tsnake_case_word"},
        {"a_b_c", "Ta_b_c"},
        {"_a_b", "T_a_b"},
        {"_a_b_", "T[italic]a_b"},
        {"x _a_", "Tx |T[italic]a"},
        {"__init__ x", "T[bold]init"
                       "|T x"},
    };
    EXPECT_CASES(cases);
}

TEST(InlineParser, NestedAndTripleDelimiters) {
    // In the long runs, four or six stars act as bold and five underscores as bold and italic. The
    // closer uses as many characters as the opener did and leaves the rest as text: nine stars
    // closing six leave "***".
    const InlineCase cases[] = {
        {"*a **b** c*", "T[italic]a |T[bold+italic]b|T[italic] c"},
        {"**a *b* c**", "T[bold]a |T[bold+italic]b|T[bold] c"},
        {"***a* b**", "T[bold+italic]a|T[bold] b"},
        {"***a** b*", "T[bold+italic]a|T[italic] b"},
        {"**a ***b*", "T**a ***b*"},  // no closer of two after "**"
        {"*a ***b** c", "T[italic]a ***b** c"},  // "***" cannot close italic
        {"***a", "T***a"},
        {"**a*** b*", "T[bold]a*** b*"},  // "***" closes only when it could also open
        // A run longer than three acts as one; the rest of it never closes it.
        {"****a****", "T[bold]a"},
        {"_____a_____", "T[bold+italic]a"},
        {"Rating: *****", "TRating: *****"},
        {"a ***** b", "Ta ***** b"},
        {"_____", "T_____"},
        {"**a** ****", "T[bold]a|T ****"},
        {"*****a*", "T****|T[italic]a"},  // only a single closer follows: italic from one
        {"*a****", "T[italic]a|T***"},    // a closer uses as many as its opener did
        {"a******b*********c", "Ta|T[bold]b|T***c"},
    };
    EXPECT_CASES(cases);
}

// One or two tildes work alike, but a run of three is plain text.
TEST(InlineParser, Strikethrough) {
    const InlineCase cases[] = {
        {"~~a~~", "T[strike]a"},
        {"~a~", "T[strike]a"},
        {"~~~a~~~", "T~~~a~~~"},
        {"~~ a~~", "T~~ a~~"},
        {"~~a", "T~~a"},
        {"~~a ~~b~~", "T[strike]a ~~b"},  // only a run that can close ends it
        {"~~a~~ ~~b~~", "T[strike]a|T |T[strike]b"},
        {"~~*a*~~", "T[italic+strike]a"},
    };
    EXPECT_CASES(cases);
}

TEST(InlineParser, StylesEndWithTheRange) {
    Options bold;
    // The caller's style applies from the first byte, as if its opener stood before the range.
    // "a** b" can therefore end bold without an opener in the text.
    bold.style = RS_BOLD;
    EXPECT_EQ(parse("a **b", bold).events, "T[bold]a **b");  // cannot close at "**b"
    EXPECT_EQ(parse("a** b", bold).events, "T[bold]a|T b");
    EXPECT_EQ(parse("<b>a", Options()).events, "T[bold]a");
}

// ---- Entities and shortcodes --------------------------------------------------------------

TEST(InlineParser, Entities) {
    // The numeric cases sit at the limits: 1114111 is 0x10FFFF, the highest code point, and
    // 0x110000 is one past it and stays text. A surrogate becomes U+FFFD, and 99999999999 does not
    // fit 32 bits, so it must not wrap to a valid value. Names are case-sensitive, and a soft
    // hyphen yields no event.
    const InlineCase cases[] = {
        {"&copy;", "R(\u00A9)"},
        {"a &amp; b", "Ta |R(&)|T b"},
        {"&#x1F600;", "R(\U0001F600)"},
        {"&#X41;&#65;", "R(A)|R(A)"},
        {"&#1114111;", "R(\U0010FFFF)"},
        {"&#xD800;", "R(\uFFFD)"},
        {"&#0;", "T&#0;"},
        {"&#x110000;", "T&#x110000;"},
        {"&#99999999999;", "T&#99999999999;"},
        {"&#12a;", "T&#12a;"},
        {"&#;&#x;", "T&#;&#x;"},
        {"&bogus;", "T&bogus;"},
        {"&AMP;", "T&AMP;"},
        {"a&shy;b", "Tab"},
        {"&rArr;&rarr;", "R(\u21D2)|R(\u2192)"},
        {"&ensp;", "R( )"},
        {"&curren;", "R(\u00A4)"},
        {"&Yuml;&yuml;", "R(\u0178)|R(\u00FF)"},
        {"&amp", "T&amp"},
        {"& amp;", "T& amp;"},
        {"&abcdefghijkl;", "T&abcdefghijkl;"},
        {"`&amp;`", "T[code]&amp;"},
    };
    EXPECT_CASES(cases);
}

// The opening colon must not follow a letter, digit or non-ASCII character, which protects times
// such as "10:30:". It may directly follow another shortcode, and an unknown name stays text
// without hiding a later one.
TEST(InlineParser, EmojiShortcodes) {
    const InlineCase cases[] = {
        {":+1:", "R(\U0001F44D)"},
        {"ok :smile:!", "Tok |R(\U0001F604)|T!"},
        {"a:smile:", "Ta:smile:"},
        {"\xC3\xA9:smile:", "T\xC3\xA9:smile:"},
        {":nope: :smile:", "T:nope: |R(\U0001F604)"},
        {":smile::smile:", "R(\U0001F604)|R(\U0001F604)"},
        {"::smile:", "T:|R(\U0001F604)"},
        {":heart:", "R(\u2764\uFE0F)"},
        {"(:tr:)", "T(|R(\U0001F1F9\U0001F1F7)|T)"},
        {"10:30: x", "T10:30: x"},
        {"`:smile:`", "T[code]:smile:"},
        {"<code>:smile:</code>", "T[code]:smile:"},
        {":smile", "T:smile"},
    };
    EXPECT_CASES(cases);
}

// ---- Angle brackets ------------------------------------------------------------------------

TEST(InlineParser, CommentsAndAutolinks) {
    // A comment ends at the first "-->", so a second opener inside it does not nest. The text
    // before and after a removed comment is merged by the recorder, hence "Tab".
    const InlineCase cases[] = {
        {"a<!-- *x* -->b", "Tab"},
        {"a<!-- x\ny -->b", "Tab"},
        {"a<!-- x", "Ta<!-- x"},  // an unclosed opener is text
        {"a<!-- x\nb", "Ta<!-- x|R( )|Tb"},
        {"<!-- a <!-- b -->c", "Tc"},
        {"<https://x.org/a>", "T[link]https://x.org/a->https://x.org/a"},
        {"<me@x.org>", "T[link]me@x.org->me@x.org"},
        {"<ftp:x>", "T[link]ftp:x->ftp:x"},
        {"<x:y>", "T<x:y>"},  // a scheme needs two characters
        {"<https://x y>", "T<https://x y>"},
        {"<a<b@c>", "T<a|T[link]b@c->b@c"},
        {"*<http://x>*", "T[italic+link]http://x->http://x"},
    };
    EXPECT_CASES(cases);
}

// A well-formed tag without a style is dropped and a malformed one stays text, so code such as an
// include name in angle brackets survives. A ">" inside a quoted value does not end the tag.
TEST(InlineParser, HtmlStyleTags) {
    const InlineCase cases[] = {
        {"<b>a</b>", "T[bold]a"},
        {"<STRONG>a</Strong>", "T[bold]a"},
        {"<i>a</i><em>b</em><cite>c</cite>", "T[italic]abc"},
        {"<kbd>K</kbd>", "T[code+kbd]K"},
        {"<code>a</code><tt>b</tt><samp>c</samp>", "T[code]abc"},
        {"<s>a</s><del>b</del><strike>c</strike>", "T[strike]abc"},
        {"<ins>a</ins><u>b</u>", "T[under]ab"},
        {"<mark>a</mark>", "T[mark]a"},
        {"<sup>a</sup><sub>b</sub>", "T[sup]a|T[sub]b"},
        {"a<span class=\"x\">b</span>", "Tab"},
        {"<span title=\"a>b\">x</span>", "Tx"},
        {"<span title='a\nb'>x</span>", "Tx"},
        {"a<div>b", "Tab"},
        {"a < b", "Ta < b"},
        {"<b", "T<b"},
        {"<b x='y>", "T<b x='y>"},
        {"<abc.def>", "T<abc.def>"},
        {"<3", "T<3"},
        {"a <b <i>c", "Ta <b |T[italic]c"},
        {"</>", "T</>"},
        // Only a well-formed tag is a tag: name, attributes after blanks, "/", ">".
        {"See <freetype/ftsynth.h> here.", "TSee <freetype/ftsynth.h> here."},
        {"Apache <LICENSE-APACHE or https://x.org> here.",
         "TApache <LICENSE-APACHE or |T[link]https://x.org>->https://x.org>|T here."},
        {"<a href='u'title=t>x", "T<a href='u'title=t>x"},
        {"<a h*ref=u>x", "T<a h*ref=u>x"},
        {"<a href=u`v>x", "T<a href=u`v>x"},
        {"<span =x>y", "T<span =x>y"},
        {"</b x>a", "T</b x>a"},
        {"<b/ >a", "T<b/ >a"},
        {"<span _a:b.c-d e = 'f' g=\"h\" i>x</span\n>", "Tx"},
        {"<i\n>a</i >", "T[italic]a"},
        {"<br/>", "B"},
    };
    EXPECT_CASES(cases);
}

// Inside an anchor, further anchors, bracket links and addresses are not links of their own, but a
// picture is still placed and reports the anchor as its outer link. A width is read up to the
// first non-digit and capped at 1000000, and an image without a source gives no event.
TEST(InlineParser, HtmlLinksAndPictures) {
    const InlineCase cases[] = {
        {"<a href=\"u\">x</a>y", "T[link]x->u|Ty"},
        {"<a name=x>y</a>", "Ty"},
        {"<a href=u>x", "T[link]x->u"},
        {"x</a>y", "Txy"},
        {"<a href=u><a href=v>x</a>", "T[link]x->u"},
        {"<a href=u>[x](v) http://w <http://z></a>", "T[link][x](v) http://w <http://z>->u"},
        {"<img src=\"p.png\" alt=\"A b\" width=\"100px\">", "P(A b->p.png,100)"},
        {"<img src='p.png'/>", "P(->p.png)"},
        {"<IMG SRC=p.png WIDTH=50%>", "P(->p.png,50)"},
        {"<img alt=x>", ""},
        {"<img src=\"\">", ""},
        {"<img src=p width=99999999999>", "P(->p,1000000)"},
        {"<a href='u'><img src='p'></a>", "P[link](->p,in u)"},
    };
    EXPECT_CASES(cases);
}

// ---- Links and pictures -----------------------------------------------------------------------

TEST(InlineParser, InlineLinks) {
    // Targets are slices of the source, so the backslash of an escaped ")" remains in them. An
    // unescaped ")" ends the destination only when its parentheses balance: "u(b)c" is taken
    // whole, while "[a](u(b)" never closes and stays text.
    const InlineCase cases[] = {
        {"[a](u)", "T[link]a->u"},
        {"[a](u) b", "T[link]a->u|T b"},
        {"[a]( u )", "T[link]a->u"},
        {"[a](<u v>)", "T[link]a->u v"},
        {"[a](u \"t\")", "T[link]a->u"},
        {"[a](u 't')", "T[link]a->u"},
        {"[a](u (t))", "T[link]a->u"},
        {"[a](u \"t \\\" x\")", "T[link]a->u"},
        {"[a](u(b)c)", "T[link]a->u(b)c"},
        {"[a](u\\)v)", "T[link]a->u\\)v"},
        {"[a]()", "T[link]a"},
        {"[a](u", "T[a](u"},
        {"[a](u \"t)", "T[a](u \"t)"},
        {"[a](<x\ny>)", "T[a]()"},  // no line end in <...>; <x y> is a tag
        {"[a](u v)", "T[a](u v)"},
        {"[a] (u)", "T[a] (u)"},
        {"[a](u(b)", "T[a](u(b)"},
        {"[*a* `b`](u)", "T[italic+link]a->u|T[link] ->u|T[code+link]b->u"},
        {"*[a](u)*", "T[italic+link]a->u"},
        {"[a\\]b](u)", "T[link]a]b->u"},
        {"[`]`](u)", "T[code+link]]->u"},
        {"[a\nb](u)", "T[link]a->u|R[link]( )->u|T[link]b->u"},
        {"[a](u)[b](v)", "T[link]a->u|T[link]b->v"},
        {"[a](/u\n\"t\")", "T[link]a->/u"},  // one line end around destination and title
        {"[a](\n/u\n\"t\"\n)", "T[link]a->/u"},
        {"[a](/u\r\n  'x y' )", "T[link]a->/u"},
        {"[a](/u\n\"t\" v)", "T[a](/u|R( )|T\"t\" v)"},
        {"[[a]](u)", "T[link][a]->u"},
        {"[a", "T[a"},
        {"a]", "Ta]"},
    };
    EXPECT_CASES(cases);
}

// The outer link wins: a bracket link, bare address or autolink inside its text shows as plain
// text. Pictures are the exception and carry the outer target with them.
TEST(InlineParser, LinksDoNotNest) {
    const InlineCase cases[] = {
        {"[a [b](v)](u)", "T[link]a [b](v)->u"},
        {"[see http://x.org](u)", "T[link]see http://x.org->u"},
        {"[me@x.org](u)", "T[link]me@x.org->u"},
        {"[<http://x>](u)", "T[link]<http://x>->u"},
        {"[<a href=v>x</a>](u)", "T[link]x->u"},
        {"[![i](p)](u)", "P[link](i->p,in u)"},
        {"[x ![i](p) y](u)", "T[link]x ->u|P[link](i->p,in u)|T[link] y->u"},
        {"[<img src=p>](u)", "P[link](->p,in u)"},
    };
    EXPECT_CASES(cases);
}

// The alt text is the raw source between the brackets, so its stars remain. Within a code element
// the picture syntax is plain text.
TEST(InlineParser, Pictures) {
    const InlineCase cases[] = {
        {"![i](p.png)", "P(i->p.png)"},
        {"![](p)", "P(->p)"},
        {"![*a* b](p \"t\")", "P(*a* b->p)"},
        {"a ![i](p) b", "Ta |P(i->p)|T b"},
        {"![i]", "T![i]"},
        {"!a", "T!a"},
        {"**![i](p)**", "P[bold](i->p)"},
        {"<code>![i](p)</code>", "T[code]![i](p)"},
    };
    EXPECT_CASES(cases);
}

TEST(InlineParser, ReferenceLinks) {
    Options options;
    // The label with two blanks has to appear the same way in the cases, because fake_link does
    // not normalise labels.
    options.links = "foo=/foo-url;Foo  Bar=/fb;p=pic.png";
    const InlineCase cases[] = {
        {"[foo]", "T[link]foo->/foo-url"},
        {"[foo][]", "T[link]foo->/foo-url"},
        {"[text][foo]", "T[link]text->/foo-url"},
        {"[text][nope]", "T[text][nope]"},
        {"[foo][nope]", "T[foo][nope]"},  // a full reference does not fall back
        {"[nope]", "T[nope]"},
        {"[Foo  Bar]", "T[link]Foo  Bar->/fb"},
        {"![p]", "P(p->pic.png)"},
        {"![alt][p]", "P(alt->pic.png)"},
        {"[foo](u v)", "T[link]foo->/foo-url|T(u v)"},  // no inline form: the bracket alone
        {"[foo](u)", "T[link]foo->u"},
        {"[x [foo]](u)", "T[link]x [foo]->u"},
        {"[text][a[b]", "T[text][a[b]"},
    };
    EXPECT_CASES(cases, options);
}

TEST(InlineParser, ReferenceLabelsArePassedRawAndBounded) {
    Options options;
    options.links = "x=/x";
    // Of the three brackets, the one with 201 bytes must never reach the lookup, while the one
    // with 200 must, so 200 is the longest label asked for.
    Parsed p = parse("[A\n b] [" + std::string(201, 'a') + "] [" + std::string(200, 'b') + "]",
                     options);
    // Stops here on a wrong count, as the next checks index into the list.
    ASSERT_EQ(p.asked.size(), 2u);
    EXPECT_EQ(p.asked[0], "A\n b");  // the lookup compares labels, not the parser
    EXPECT_EQ(p.asked[1], std::string(200, 'b'));
    // A second label that is too long does not make a full reference, so "[x]" is resolved alone
    // and the rest stays text. This differs from "[foo][nope]", where a valid but undefined label
    // keeps both brackets as text.
    EXPECT_EQ(parse("[x][" + std::string(201, 'c') + "]", options).events,
              "T[link]x->/x|T[" + std::string(201, 'c') + "]");
}

TEST(InlineParser, FootnoteReferences) {
    Options options;
    // The definition order differs from the order of use in the cases, so numbering by definition
    // would fail them.
    options.footnotes = "note;b;a";
    const InlineCase cases[] = {
        {"a[^note]", "Ta|R[link+sup](1)->^note"},
        {"[^missing]", "T[^missing]"},
        {"[^]", "T[^]"},
        {"[^b] [^a] [^b]", "R[link+sup](1)->^b|T |R[link+sup](2)->^a|T |R[link+sup](1)->^b"},
        {"[^a] [^note]", "R[link+sup](1)->^a|T |R[link+sup](2)->^note"},  // "a" is defined last
        {"**[^note]**", "R[bold+link+sup](1)->^note"},
        {"[x [^note]](u)", "T[link]x [^note]->u"},
        {"![^note]", "T!|R[link+sup](1)->^note"},
        {"[^note](u)", "R[link+sup](1)->^note|T(u)"},
    };
    EXPECT_CASES(cases, options);
    EXPECT_EQ(parse("[^note]").events, "T[^note]");  // no footnotes in the message

    std::string label(61, 'n');  // with the caret, 62 bytes of bracket text at most
    // Both labels are defined, so the longer one can fail only because of its length: the caret
    // plus 61 bytes makes 62, and one more "n" makes 63.
    std::string list = label + ";" + label + "n";
    Options longer;
    // Points into list, which therefore has to outlive the parse calls below.
    longer.footnotes = list.c_str();
    EXPECT_EQ(parse("[^" + label + "]", longer).events, "R[link+sup](1)->^" + label);
    EXPECT_EQ(parse("[^" + label + "n]", longer).events, "T[^" + label + "n]");
}

// ---- Bare URLs and e-mail addresses ---------------------------------------------------------

TEST(InlineParser, BareUrls) {
    // Closing punctuation is left out of the address, and a ")" belongs to it only if it has a
    // matching "(" inside. That is why "Foo_(bar)" keeps one parenthesis and gives the second back
    // to the sentence.
    const InlineCase cases[] = {
        {"see https://x.org/a.", "Tsee |T[link]https://x.org/a->https://x.org/a|T."},
        {"(https://x.org/Foo_(bar)).",
         "T(|T[link]https://x.org/Foo_(bar)->https://x.org/Foo_(bar)|T)."},
        {"http://x.org?a=1&b=2!", "T[link]http://x.org?a=1&b=2->http://x.org?a=1&b=2|T!"},
        {"www.x.org", "T[link]www.x.org->www.x.org"},
        {"www.", "Twww."},
        {"www.-x", "Twww.-x"},
        {"http://", "Thttp://"},
        {"http://.", "Thttp://."},
        {"ahttp://x.org", "Tahttp://x.org"},
        {"*http://x.org*", "T[italic+link]http://x.org->http://x.org"},
        {"_http://x.org_", "T[italic+link]http://x.org->http://x.org"},
        {"http://x.org<b>y</b>", "T[link]http://x.org->http://x.org|T[bold]y"},
        {"a\nhttp://x", "Ta|R( )|T[link]http://x->http://x"},
        {"`http://x`", "T[code]http://x"},
        {"<code>http://x</code>", "T[code]http://x"},
        {"HTTP://x", "THTTP://x"},
    };
    EXPECT_CASES(cases);
    Options quoted;
    quoted.quote_depth = 1;
    // Here the address follows the quote marker without a blank, so it must be recognised at the
    // start of the line's content, not only after a blank.
    EXPECT_EQ(parse("a\n>http://x", quoted).events, "Ta|R( )|T[link]http://x->http://x");
}

TEST(InlineParser, BareMailAddresses) {
    const InlineCase cases[] = {
        {"mail me@x.org.", "Tmail |T[link]me@x.org->me@x.org|T."},
        {"first.last+tag@sub.x.org", "T[link]first.last+tag@sub.x.org->first.last+tag@sub.x.org"},
        {"(me@x.org)", "T(|T[link]me@x.org->me@x.org|T)"},
        {"me@x.org-", "T[link]me@x.org->me@x.org|T-"},
        {"a@b.c", "Ta@b.c"},
        {"me@x", "Tme@x"},
        {"me@.org", "Tme@.org"},
        {"me@x.o2", "Tme@x.o2"},
        {"@x.org", "T@x.org"},
        {"a me@x.org b", "Ta |T[link]me@x.org->me@x.org|T b"},
        {"\xC3\xA9@x.org", "T[link]\xC3\xA9@x.org->\xC3\xA9@x.org"},
    };
    EXPECT_CASES(cases);
}

// ---- Attributes ----------------------------------------------------------------------------

TEST(FindAttribute, QuotedUnquotedAndMissingValues) {
    // A null value means that the attribute must not be found, which is different from an empty
    // value: href="" is found with length 0.
    struct Case {
        const char *tag;
        const char *name;
        const char *value;  // null: not found
    };
    // Names match whole and without regard to case, so neither "data-href" nor "hreflang" answers
    // for "href". Text inside another attribute's quotes and the tag name itself do not count, and
    // an unquoted value keeps a trailing "/".
    const Case cases[] = {
        {"<a href=\"u\">", "href", "u"},
        {"<a HREF = 'u v'>", "href", "u v"},
        {"<a href=u>", "href", "u"},
        {"<a href=u>", "HREF", "u"},
        {"<img alt=\"src=x\" src=y>", "src", "y"},
        {"<a data-href=x href=y>", "href", "y"},
        {"<img src=a.png/>", "src", "a.png/"},
        {"<img\nsrc=\"a\"\n/>", "src", "a"},
        {"<a href=\"\">", "href", ""},
        {" align=center", "align", "center"},
        {"<details open>", "open", nullptr},
        {"<a href>", "href", nullptr},
        {"<a href='u>", "href", nullptr},
        {"<a hreflang=en>", "href", nullptr},
        {"<href x=1>", "href", nullptr},
    };
    for (const Case &c : cases) {
        uint32 offset = 0, length = 0;
        int found = find_attribute(c.tag, static_cast<uint32>(strlen(c.tag)), c.name, &offset, &length);
        // The outputs are not looked at when nothing should be found.
        if (!c.value) {
            EXPECT_FALSE(found) << c.tag;
            continue;
        }
        // Without a match the offset and length would say nothing, so the test ends here instead
        // of comparing them.
        ASSERT_TRUE(found) << c.tag;
        EXPECT_EQ(std::string(c.tag + offset, length), c.value) << c.tag;
    }
}

// ---- Bad input ----------------------------------------------------------------------------------

TEST(InlineParser, RangeLimitsAreRespected) {
    // Constructs must not reach outside [start, end): the bytes around the
    // range would complete them.
    std::string text = "*a* `x` [b](u) &amp;";
    std::string outer = "[`*" + text + "*`](v)";
    // The range starts at 3, right after the three opening bytes in front of the inner text. A
    // parser that looked back or past the end would find a link, a code span and italic around it
    // all.
    Recorder r;
    r.text = outer;
    r.start = 3;
    r.end = static_cast<uint32>(3 + text.size());
    InlineParser parser{record, &r, nullptr, nullptr, nullptr};
    parse_inline(&parser, outer.data(), r.start, r.end, 0, 0);
    EXPECT_EQ(joined(r), "T[italic]a|T |T[code]x|T |T[link]b->u|T |R(&)");
    EXPECT_EQ(r.faults, "");

    // An empty range and a null text must both return without an event.
    Recorder empty;
    InlineParser to_empty{record, &empty, nullptr, nullptr, nullptr};
    parse_inline(&to_empty, "abc", 2, 2, 0, 0);
    parse_inline(&to_empty, nullptr, 0, 3, 0, 0);
    EXPECT_TRUE(empty.events.empty());
}

// Each pathological text is walked without a crash, without reading outside
// it and in bounded time (a quadratic walk would not finish in the test's time).
TEST(InlineParser, PathologicalInputs) {
    struct Case {
        const char *unit;
        size_t count;
    };
    // Mostly openers that never close, so a search to the end from each one would be quadratic.
    // "*a " repeated 100,000 times is 300,000 bytes; scanning half of that per opener on average
    // would take about 15 billion steps.
    const Case cases[] = {
        {"[", 100000},  {"]", 100000},    {"*", 100000},       {"_", 100000},
        {"*a ", 100000}, {"_a ", 100000},  {"**a ", 100000},    {"~~a ", 100000},
        {"`", 100000},  {"`a", 100000},   {"[a](b", 100000},   {"[a](<b", 100000},
        {"[a](b 'c", 100000}, {"[a](b (c", 100000}, {"<a x='", 100000}, {"<a x=\"'", 100000},
        {"<b ", 100000}, {"<!-", 100000}, {"a_", 100000},     {"a_a@b", 100000},
        {"&#", 100000}, {":a", 100000},   {"![", 100000},      {"[^", 100000},
        {"(", 100000},  {"http://(", 100000}, {"\\", 100000}, {"<", 100000},
        {"<!--", 100000}, {"a <!--", 100000}, {"<a b='c' ", 100000}, {"<a b=\"c'", 100000},
        {"[a](b\n", 100000}, {"[a](\n", 100000},
        {"[]", 100000}, {"[[]", 100000},  {"](", 100000},      {"[`", 100000},
    };
    Options options;
    // One link and one footnote are defined so that the bracket cases also go through the lookups.
    options.links = "a=/a";
    options.footnotes = "a";
    options.quiet = 1;
    for (const Case &c : cases) {
        std::string text;
        for (size_t i = 0; i < c.count; i++)
            text += c.unit;
        EXPECT_EQ(parse(text, options).faults, "") << c.unit;
    }
    // 100,000 nested brackets closed again, and a 10 MB line.
    std::string nested = std::string(100000, '[') + "a" + std::string(100000, ']');
    // Compares with == inside EXPECT_TRUE, so a failure does not print two strings of 200,001
    // bytes or more. With no definitions, the brackets have to come back as one merged text.
    EXPECT_TRUE(parse(nested).events == "T" + nested);
    std::string line;
    // Each repetition adds unclosed openers of several kinds, which pile up over the 10 MB with no
    // line end to stop them.
    while (line.size() < 10 * 1024 * 1024)
        line += "word *a _b `c [d](e **f ~~g <h &i; :j: http://k.l/(m) n@o.pq ";
    EXPECT_EQ(parse(line, options).faults, "");
}

TEST(InlineParser, ArbitraryBytes) {
    // Deterministic random texts from an alphabet of syntax bytes, NUL,
    // invalid UTF-8 and line ends; checks the event invariants.
    const char alphabet[] = "*_~`[]()<>!&#;:\\\"'=/ \n\tahx@.-^";
    // A fixed seed gives the same texts on each run, so the round number in a failure message is
    // enough to reproduce it.
    uint32 seed = 12345;
    Options options;
    options.links = "a=/a";
    options.footnotes = "a";
    options.quote_depth = 2;
    for (int round = 0; round < 3000; round++) {
        std::string text;
        // Lengths run from 1 to 60, and each occurs 50 times in the 3000 rounds.
        size_t length = 1 + round % 60;
        for (size_t i = 0; i < length; i++) {
            // Linear congruential step that relies on unsigned wrap-around. The pick below uses
            // the upper bits, as the low bits of such a generator repeat after short periods.
            seed = seed * 1103515245u + 12345u;
            // The array has 30 characters plus its terminator, so sizeof is 31 and the pick lies
            // in 0 to 32. Values 0 to 29 take a character, 30 a NUL, and 31 and 32 a byte from
            // 0x80 to 0xFF. Changing the alphabet keeps this split intact.
            uint32 pick = (seed >> 16) % (sizeof(alphabet) + 2);
            if (pick < sizeof(alphabet) - 1)
                text += alphabet[pick];
            else if (pick == sizeof(alphabet) - 1)
                text += '\0';
            else
                text += static_cast<char>(0x80 + (seed >> 8) % 0x80);
        }
        Parsed p = parse(text, options);
        // Stops at the first bad round, since its number identifies the text.
        ASSERT_EQ(p.faults, "") << "round " << round;
    }
}

}  // namespace
