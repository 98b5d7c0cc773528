/*
 * Checks the expansion of terminfo capability strings, a small stack language, against tables of
 * known results, and then against the installed tput. Successful cases mostly go through a helper
 * that turns a failed expansion into a visible string, while malformed cases look at the error
 * kind directly. Variables that outlive one expansion are tested by handing one set to two calls.
 * Padding marks survive expansion and are dropped in a second step, so the comparison with tput
 * applies both steps in order.
 */
#include "runner/console/parameter_expansion.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "runner/console/terminfo.hpp"
#include "unit/terminfo_tools.hpp"

namespace {

using namespace runner;

// One table row. The malformed table leaves the expected text empty, since there only the error
// kind is compared.
struct Case {
    const char* capability;
    std::vector<Parameter> parameters;
    std::string expected;
};

// A failed expansion is recorded without ending the test, and the returned marker lets the
// remaining rows of a table still run.
std::string expanded(std::string_view capability, const std::vector<Parameter>& parameters) {
    auto result = expand(capability, parameters);
    EXPECT_TRUE(result.ok()) << capability << ": " << result.error().display();
    return result.ok() ? *result : "<error>";
}

TEST(ParameterExpansion, Operators) {
    // Some rows turn on one detail. With %i only the first two parameters grow by one, so 0, 4, 4
    // prints 1;5;4. %c keeps the low byte, so 0x142 gives B (0x42). Adding 1 to 2147483647 wraps
    // to the lowest 32-bit value, and -7 / 2 truncates towards zero to -3. For setaf with 9, the
    // test against 8 fails, the one against 16 holds, and 9 - 8 gives the 1 in 91.
    const std::vector<Case> cases{
        {"plain \x1b[m", {}, "plain \x1b[m"},
        {"100%%", {}, "100%"},
        // Parameters, missing ones being 0.
        {"%p1%d,%p2%d,%p9%d", {7, 8}, "7,8,0"},
        {"%p9%d", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "9"},
        {"%i%p1%d;%p2%d;%p3%d", {0, 4, 4}, "1;5;4"},
        // printf conversions.
        {"%p1%2d|%p1%02d|%p1%:-4d|%p1%.3d", {5}, " 5|05|5   |005"},
        {"%p1%:+d|%p1% d|%p2%:+d|%p2%5d", {5, -5}, "+5| 5|-5|   -5"},
        {"%p1%x|%p1%X|%p1%#x|%p1%o|%p1%#o|%p2%x", {255, -1}, "ff|FF|0xff|377|0377|ffffffff"},
        {"%p1%#x|%p1%.0d|%p1%3.0d|%p1%04d", {0}, "0||   |0000"},
        {"%p1%s|%p1%6s|%p1%:-6s|%p1%.2s", {std::string("abc")}, "abc|   abc|abc   |ab"},
        {"%p1%c%p2%c", {65, 0x142}, "AB"},
        // Constants and string length.
        {"%'A'%c%{66}%c%';'%c", {}, "AB;"},
        {"%p1%l%d", {std::string("hello")}, "5"},
        // Arithmetic with the operands in the written order.
        {"%{7}%{2}%-%d %{7}%{2}%/%d %{7}%{2}%m%d %{7}%{2}%*%d %{7}%{2}%+%d", {}, "5 3 1 14 9"},
        {"%{2}%{7}%-%d %{0}%{7}%-%{2}%/%d %{0}%{7}%-%{2}%m%d", {}, "-5 -3 -1"},
        {"%{2147483647}%{1}%+%d", {}, "-2147483648"},
        {"%{12}%{10}%&%d %{12}%{10}%|%d %{12}%{10}%^%d %{0}%~%d", {}, "8 14 6 -1"},
        {"%{3}%{3}%=%d%{3}%{4}%>%d%{3}%{4}%<%d", {}, "101"},
        {"%{1}%{0}%A%d%{1}%{2}%A%d%{0}%{0}%O%d%{0}%{3}%O%d%{0}%!%d%{5}%!%d", {}, "010110"},
        // Variables.
        {"%p1%Pa%p2%Pb%gb%ga%-%d", {3, 10}, "7"},
        {"%{4}%PZ%gZ%gZ%*%d", {}, "16"},
        // Conditionals: if, if-else, else-if chains, nesting in skipped parts.
        {"%?%p1%tyes%;.", {1}, "yes."},
        {"%?%p1%tyes%;.", {0}, "."},
        {"%?%p1%tA%eB%;", {0}, "B"},
        {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%e%p1%{3}%=%tthree%eother%;", {1}, "one"},
        {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%e%p1%{3}%=%tthree%eother%;", {2}, "two"},
        {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%e%p1%{3}%=%tthree%eother%;", {3}, "three"},
        {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%e%p1%{3}%=%tthree%eother%;", {4}, "other"},
        {"%?%p1%t%?%p2%tab%ea!b%;%e%?%p2%t!ab%e!a!b%;%;", {1, 0}, "a!b"},
        {"%?%p1%t%?%p2%tab%ea!b%;%e%?%p2%t!ab%e!a!b%;%;", {0, 1}, "!ab"},
        {"%?%p1%tA%';'%c%'%'%c%eB%;C", {0}, "BC"},
        // The machine's xterm-256color "setaf" and "sgr".
        {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {1}, "\x1b[31m"},
        {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {9}, "\x1b[91m"},
        {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {100}, "\x1b[38;5;100m"},
        {"%?%p9%t\x1b(0%e\x1b(B%;\x1b[0%?%p6%t;1%;%?%p5%t;2%;%?%p2%t;4%;%?%p1%p3%|%t;7%;%?%p4%t;5%;%?%p7%t;8%;m",
         {}, "\x1b(B\x1b[0m"},
        {"%?%p9%t\x1b(0%e\x1b(B%;\x1b[0%?%p6%t;1%;%?%p5%t;2%;%?%p2%t;4%;%?%p1%p3%|%t;7%;%?%p4%t;5%;%?%p7%t;8%;m",
         {0, 1, 1, 0, 0, 1}, "\x1b(B\x1b[0;1;4;7m"},
    };
    for (const Case& c : cases) EXPECT_EQ(expanded(c.capability, c.parameters), c.expected) << c.capability;
}

TEST(ParameterExpansion, StaticVariablesPersistAndDynamicOnesDoNot) {
    // Both calls share this set. The capital A is kept in it and reads back as 5, while the
    // lower-case a lives for one call and reads back as 0, not 6.
    StaticVariables statics;
    ASSERT_TRUE(expand("%{5}%PA%{6}%Pa", {}, statics).ok());
    auto after = expand("%gA%d,%ga%d", {}, statics);
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(*after, "5,0");
    // A fresh set starts from 0 again.
    EXPECT_EQ(expanded("%gA%d", {}), "0");
}

TEST(ParameterExpansion, MalformedStringsAreInvalidData) {
    // An unclosed conditional is listed with a true and a false condition, because the error must
    // be found both in a part that runs and in one that is skipped. The constant 2147483648 is one
    // past the largest 32-bit value, and operators that lack an operand or get the wrong type must
    // fail rather than use a default.
    const std::vector<Case> cases{
        {"%", {}, ""},
        {"abc%", {}, ""},
        {"%z", {}, ""},
        {"%p0", {}, ""},
        {"%p", {}, ""},
        {"%Pa", {}, ""},
        {"%{1}%P1", {}, ""},
        {"%g", {}, ""},
        {"%d", {}, ""},
        {"%{1}%+", {}, ""},
        {"%!", {}, ""},
        {"%c", {}, ""},
        {"%{12", {}, ""},
        {"%{}", {}, ""},
        {"%{1a}", {}, ""},
        {"%{2147483648}", {}, ""},
        {"%'a", {}, ""},
        {"%'", {}, ""},
        {"%?%p1%tA", {1}, ""},
        {"%?%p1%tA", {0}, ""},
        {"%?%p1%tA%eB", {1}, ""},
        {"%?%p1%tA%eB", {0}, ""},
        {"%p1%tA%;", {1}, ""},
        {"A%;", {}, ""},
        {"A%e", {}, ""},
        {"%?%t%;", {}, ""},
        {"%{1}%{0}%/", {}, ""},
        {"%{1}%{0}%m", {}, ""},
        {"%p1%s", {1}, ""},
        {"%p1%d", {std::string("x")}, ""},
        {"%p1%l", {1}, ""},
        {"%p1%c", {std::string("x")}, ""},
        {"%{1}%99999d", {}, ""},
        {"%{1}%.99999d", {}, ""},
        {"%:-5q", {}, ""},
    };
    for (const Case& c : cases) {
        auto result = expand(c.capability, c.parameters);
        // Stops at the first string accepted by mistake, because the next check reads an error
        // that exists only on failure.
        ASSERT_FALSE(result.ok()) << c.capability << " gave " << *result;
        EXPECT_EQ(result.error().kind(), ErrorKind::InvalidData) << c.capability;
    }
}

TEST(ParameterExpansion, PaddingIsDropped) {
    // A mark goes only if it is complete: a number, perhaps with a decimal, then optional * or /
    // and the closing bracket. Empty, non-numeric or unclosed marks stay as ordinary text.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"\x1b[m\x0f$<2>", "\x1b[m\x0f"},
        {"a$<5*/>b$<1.5>c$<.5*>d", "abcd"},
        {"$<>$<x>$<5$$<5/", "$<>$<x>$<5$$<5/"},
    };
    for (const auto& [input, output] : cases) EXPECT_EQ(without_padding(input), output) << input;
}

// tput is an independent implementation: for every description of the machine's database, our
// "setaf" 0 to 15 and "sgr0" are byte for byte what it prints.
TEST(ParameterExpansion, MatchesTputOverTheDatabase) {
    if (!terminfo_tools::have("tput")) GTEST_SKIP() << "tput is not installed";
    const auto entries = terminfo_tools::database_entries();
    if (entries.empty()) GTEST_SKIP() << "no terminfo database";
    std::size_t compared = 0;
    for (const auto& [dir, name] : entries) {
        SCOPED_TRACE(name);
        // Entries lie in a subdirectory named after the first character of the terminal name.
        const auto description = read_terminfo_file(dir / name.substr(0, 1) / name);
        ASSERT_TRUE(description.has_value());
        const auto setaf = description->string("setaf");
        const auto sgr0 = description->string("sgr0");
        if (!setaf && !sgr0) continue;
        // One shell for all values, each output ended by a NUL byte (which no capability holds).
        const std::string tput = "TERMINFO=" + terminfo_tools::shell_quote(dir.string()) + " tput -T " +
                                 terminfo_tools::shell_quote(name);
        std::string script;
        for (int colour = 0; colour < 16; ++colour) script += tput + " setaf " + std::to_string(colour) + "; printf '\\0'; ";
        // The NUL follows even when tput prints nothing, so each piece keeps its position: 0 to 15
        // for the colours, 16 for sgr0.
        script += tput + " sgr0; printf '\\0'";
        // Quoted a second time as a whole, so that the quotes inside the script reach the inner
        // shell intact.
        const auto output = terminfo_tools::run("sh -c " + terminfo_tools::shell_quote(script));
        ASSERT_TRUE(output.has_value());
        std::vector<std::string> pieces;
        for (std::size_t start = 0, end; (end = output->find('\0', start)) != std::string::npos; start = end + 1) {
            pieces.push_back(output->substr(start, end - start));
        }
        // Sixteen colours and sgr0. The fixed indexes below rely on this count.
        ASSERT_EQ(pieces.size(), 17u);
        // Without setaf the loop body never runs, and the colour pieces are ignored.
        for (std::int32_t colour = 0; setaf && colour < 16; ++colour) {
            const Parameter parameter = colour;
            auto ours = expand(*setaf, {&parameter, 1});
            ASSERT_TRUE(ours.ok()) << ours.error().display();
            EXPECT_EQ(without_padding(*ours), pieces[static_cast<std::size_t>(colour)]) << "setaf " << colour;
            ++compared;
        }
        if (sgr0) {
            auto ours = expand(*sgr0, {});
            ASSERT_TRUE(ours.ok()) << ours.error().display();
            EXPECT_EQ(without_padding(*ours), pieces[16]) << "sgr0";
            ++compared;
        }
    }
    // Fails if no entry offered either capability, since the loop would then have passed without
    // comparing anything.
    EXPECT_GT(compared, 0u);
}

}  // namespace
