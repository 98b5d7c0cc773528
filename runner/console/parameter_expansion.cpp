/*
 * Expands terminfo capability strings: text is copied to the output and each "%" operator is run
 * on a small stack machine. Expander does this in one pass from left to right, with all operators
 * sharing the read position, the stack, the variables and the count of open conditionals. Branches
 * not taken are skipped in the text and are not run. Any malformed operator ends the expansion
 * with an InvalidData error and no partial output. Padding requests pass through expansion as
 * ordinary text and are removed separately by without_padding.
 */
#include "runner/console/parameter_expansion.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "base/text.hpp"

namespace runner {
namespace {

// Widths and precisions come from untrusted files; beyond this they could only exhaust memory.
constexpr std::size_t max_field = 4096;

IoError malformed(std::string_view why) {
    return IoError::with_message(ErrorKind::InvalidData,
                                 "malformed terminal capability: " + std::string(why));
}

// Keeps the low 32 bits, so results wrap around instead of overflowing: 2147483647 + 1 becomes
// -2147483648.
std::int32_t wrapped(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// Unlike std::isdigit, this is defined for negative char values and does not depend on the locale.
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// A printf-like conversion: %[[:]flags][width[.precision]][doxXs].
struct Format {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    std::size_t width = 0;
    // Absent and zero differ: a precision of 0 prints no digits for the value 0 and switches off
    // zero padding, and an absent one does neither.
    std::optional<std::size_t> precision;
    char conversion = 'd';
};

// Zeros go in after the sign or "0x", spaces before it: -42 in width 5 becomes "-0042" with the
// zero flag and "  -42" without. Left alignment beats the zero flag, and a precision cancels it.
void pad_to_width(std::string& body, std::size_t prefix_length, const Format& format, bool may_zero) {
    if (body.size() >= format.width) return;
    const std::size_t fill = format.width - body.size();
    if (format.left) {
        body.append(fill, ' ');
    } else if (may_zero && format.zero && !format.precision) {
        body.insert(prefix_length, fill, '0');
    } else {
        body.insert(0, fill, ' ');
    }
}

std::string format_number(std::int32_t value, const Format& format) {
    std::string prefix;
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    unsigned base = 10;
    if (format.conversion == 'd') {
        if (value < 0) {
            // Negating as unsigned also works for the lowest value: -2147483648 gives the
            // magnitude 2147483648, which no int32_t can hold.
            magnitude = 0u - magnitude;
            prefix = "-";
        } else if (format.plus) {
            prefix = "+";
        } else if (format.space) {
            prefix = " ";
        }
    } else {
        // These conversions show the bits as an unsigned number, so -1 in "x" prints "ffffffff".
        // The plus and space flags have no effect on them.
        base = format.conversion == 'o' ? 8 : 16;
    }
    std::string digits = runner::digits(magnitude, base, format.conversion == 'X');
    if (format.precision) {
        if (*format.precision == 0 && magnitude == 0) digits.clear();
        if (digits.size() < *format.precision) digits.insert(0, *format.precision - digits.size(), '0');
    }
    // Runs after the precision has added its zeros, so an octal number that already starts with 0
    // gets no second one. Hex zero gets no prefix. The prefix is kept apart from the digits for
    // padding: "%#08x" of 255 gives "0x0000ff".
    if (format.alternate) {
        if (format.conversion == 'o' && (digits.empty() || digits.front() != '0')) digits.insert(digits.begin(), '0');
        if (format.conversion == 'x' && magnitude != 0) prefix = "0x";
        if (format.conversion == 'X' && magnitude != 0) prefix = "0X";
    }
    std::string body = prefix + digits;
    pad_to_width(body, prefix.size(), format, true);
    return body;
}

std::string format_text(std::string_view text, const Format& format) {
    // The precision is an upper limit counted in bytes: "%.3s" of "abcdef" gives "abc". Padding is
    // done with spaces only, even with the zero flag.
    std::string body(format.precision ? text.substr(0, *format.precision) : text);
    pad_to_width(body, 0, format, false);
    return body;
}

// Good for one expansion: run() moves the output away, and the position, stack and parameters are
// not reset.
class Expander {
public:
    Expander(std::string_view text, std::span<const Parameter> parameters, StaticVariables& statics)
        : text_(text), statics_(statics) {
        // Parameters beyond the ninth are ignored, as no operator can name them. Those not given
        // keep the default Parameter value, so using one is no error in itself.
        for (std::size_t i = 0; i < parameters.size() && i < parameters_.size(); ++i) {
            parameters_[i] = parameters[i];
        }
    }

    IoResult<std::string> run() {
        while (pos_ < text_.size()) {
            const char ch = text_[pos_++];
            if (ch != '%') {
                out_ += ch;
                continue;
            }
            if (IoStatus status = step(); !status) return status.error();
        }
        // Catches a "%?" whose "%;" never came although the part that was run contained no error.
        if (depth_ != 0) return malformed("conditional without %;");
        return std::move(out_);
    }

private:
    // One operator, just after its "%".
    IoStatus step() {
        if (pos_ >= text_.size()) return malformed("ends after %");
        const char op = text_[pos_++];
        switch (op) {
        case '%': out_ += '%'; return {};
        case 'c': return put_character();
        case 'p': case 'P': case 'g': case '\'': case '{': case 'l':
            return stack_operation(op);
        case '+': case '-': case '*': case '/': case 'm': case '&': case '|': case '^':
        case '=': case '>': case '<': case 'A': case 'O':
            return binary(op);
        case '!': case '~': return unary(op);
        case 'i': increment_parameters(); return {};
        case '?': case 't': case 'e': case ';':
            return conditional(op);
        default:
            // The character may be a flag, a digit of the width or the conversion itself, so it is
            // put back for print_formatted to read from the start: in "%2d" it is the "2".
            --pos_;
            return print_formatted();
        }
    }

    IoStatus put_character() {
        auto value = pop_number();
        if (!value) return value.error();
        // Only the low byte is written, so 321 gives "A" (65). A zero is written as a real zero
        // byte, which the length of the output counts.
        out_ += static_cast<char>(static_cast<unsigned char>(*value & 0xFF));
        return {};
    }

    // What pushes onto the stack or stores from it: parameters, variables, constants, lengths.
    IoStatus stack_operation(char op) {
        switch (op) {
        case 'p': {
            const char which = next();
            if (which < '1' || which > '9') return malformed("%p needs a digit 1 to 9");
            // Pushes a copy, so the same parameter can be used again, and a later %i does not
            // change what is already on the stack.
            stack_.push_back(parameters_[static_cast<std::size_t>(which - '1')]);
            return {};
        }
        case 'P': {
            // The name is checked before the pop. A small letter names a variable of this
            // expansion; a capital one is stored in the caller's StaticVariables and outlives it.
            Parameter* variable = variable_at(next());
            if (!variable) return malformed("%P needs a letter");
            auto value = pop();
            if (!value) return value.error();
            *variable = std::move(*value);
            return {};
        }
        case 'g': {
            Parameter* variable = variable_at(next());
            if (!variable) return malformed("%g needs a letter");
            stack_.push_back(*variable);
            return {};
        }
        case '\'': {
            // pos_ is at the character itself and the closing quote must follow it directly. Any
            // character will do, a quote included: "%'A'" pushes 65 and "%'''" pushes 39.
            if (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '\'') return malformed("unterminated %'c'");
            stack_.emplace_back(static_cast<std::int32_t>(static_cast<unsigned char>(text_[pos_])));
            pos_ += 2;
            return {};
        }
        case '{': return push_constant();
        default: {  // 'l'
            auto value = pop();
            if (!value) return value.error();
            const auto* text = std::get_if<std::string>(&*value);
            if (!text) return malformed("%l needs a string");
            stack_.emplace_back(static_cast<std::int32_t>(text->size()));
            return {};
        }
        }
    }

    IoStatus unary(char op) {
        auto value = pop_number();
        if (!value) return value.error();
        // "!" is logical and gives 1 or 0, while "~" flips all the bits: 5 becomes 0 with the
        // first and -6 with the second.
        stack_.emplace_back(op == '!' ? std::int32_t{*value == 0} : ~*value);
        return {};
    }

    // %i: the first two parameters count from one.
    void increment_parameters() {
        // Strings are left as they are. With 4 as the first parameter, "%i%p1%d" prints "5"; the
        // change stays for the rest of the expansion, and a second %i adds one more.
        for (std::size_t i = 0; i < 2; ++i) {
            if (auto* number = std::get_if<std::int32_t>(&parameters_[i])) {
                *number = wrapped(std::int64_t{*number} + 1);
            }
        }
    }

    // %? %t %e %;: an if-then-else chain.
    IoStatus conditional(char op) {
        // Take "%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;". For 1 the condition holds, "31" is written
        // and %e skips to the end. For 9 it fails, %t skips past %e, and the else-part writes "9"
        // and 9 - 8 = 1, giving "91".
        if (op == '?') {
            ++depth_;
            return {};
        }
        if (depth_ == 0) return malformed(std::string{'%', op} + " outside a conditional");
        if (op == 't') {
            auto condition = pop_number();
            if (!condition) return condition.error();
            if (*condition != 0) return {};
            auto met = skip_branch(true);
            if (!met) return met.error();
            // Meeting "%;" means there was no else-part, so the conditional is closed here. After
            // "%e" it stays open: the else-part runs next and may hold a further condition with
            // its own %t.
            if (*met == ';') --depth_;
            return {};
        }
        if (op == 'e') {
            // Reached by running a then-part to its end: the rest of the chain is skipped.
            auto met = skip_branch(false);
            if (!met) return met.error();
        }
        // Closes the conditional for both "%;" and "%e", since the skip after "%e" has already
        // consumed the "%;".
        --depth_;
        return {};
    }

    // At the end of the text this gives '\0' without moving. No operator, digit or letter matches
    // it, so the callers report a cut-off capability through their usual checks.
    char next() { return pos_ < text_.size() ? text_[pos_++] : '\0'; }

    Parameter* variable_at(char name) {
        if (name >= 'a' && name <= 'z') return &dynamic_[static_cast<std::size_t>(name - 'a')];
        if (name >= 'A' && name <= 'Z') return &statics_.values[static_cast<std::size_t>(name - 'A')];
        return nullptr;
    }

    IoResult<Parameter> pop() {
        if (stack_.empty()) return malformed("stack underflow");
        Parameter value = std::move(stack_.back());
        stack_.pop_back();
        return value;
    }

    IoResult<std::int32_t> pop_number() {
        auto value = pop();
        if (!value) return value.error();
        // Strings are not converted to numbers; a string in a number's place makes the capability
        // malformed.
        const auto* number = std::get_if<std::int32_t>(&*value);
        if (!number) return malformed("a number was expected");
        return *number;
    }

    IoStatus push_constant() {
        std::int64_t value = 0;
        std::size_t digits = 0;
        while (pos_ < text_.size() && is_digit(text_[pos_])) {
            value = value * 10 + (text_[pos_++] - '0');
            // Checking after each digit keeps the 64-bit value from overflowing, however many
            // digits follow. The largest constant accepted is 2147483647, and a minus sign is not
            // a digit, so "%{-1}" is malformed.
            if (value > INT32_MAX) return malformed("constant out of range");
            ++digits;
        }
        if (digits == 0 || next() != '}') return malformed("%{ needs digits and }");
        stack_.emplace_back(static_cast<std::int32_t>(value));
        return {};
    }

    IoStatus binary(char op) {
        // The right operand was pushed last, so it comes off first: "%p1%{8}%-" is the parameter
        // minus 8.
        auto right = pop_number();
        if (!right) return right.error();
        auto left = pop_number();
        if (!left) return left.error();
        // Worked in 64 bits, where no operation on two 32-bit values can overflow. Even
        // -2147483648 / -1 is fine there and wraps to 32 bits only at the end.
        const std::int64_t a = *left;
        const std::int64_t b = *right;
        std::int64_t result = 0;
        switch (op) {
        case '+': result = a + b; break;
        case '-': result = a - b; break;
        case '*': result = a * b; break;
        case '/':
        case 'm':
            // Covers the remainder as well, which is equally undefined for a zero divisor.
            // Division rounds toward zero and the remainder takes the sign of the left operand: -7
            // and 2 give -3 and -1.
            if (b == 0) return malformed("division by zero");
            result = op == '/' ? a / b : a % b;
            break;
        case '&': result = a & b; break;
        case '|': result = a | b; break;
        case '^': result = a ^ b; break;
        case '=': result = a == b; break;
        case '>': result = a > b; break;
        case '<': result = a < b; break;
        case 'A': result = a != 0 && b != 0; break;
        case 'O': result = a != 0 || b != 0; break;
        default: break;
        }
        stack_.emplace_back(wrapped(result));
        return {};
    }

    // Moves past the "%e" (when `stop_at_else`) or "%;" that ends the current branch, passing
    // over nested conditionals, and returns which of the two it met.
    IoResult<char> skip_branch(bool stop_at_else) {
        int nested = 0;
        while (pos_ < text_.size()) {
            if (text_[pos_++] != '%') continue;
            // Taking the character after each "%" matters for "%%;": the second "%" is used up
            // here, so the ";" after it is plain text and does not end the branch.
            const char op = next();
            switch (op) {
            case '?': ++nested; break;
            case ';':
                if (nested == 0) return ';';
                --nested;
                break;
            case 'e':
                // Inside a nested conditional "%e" belongs to that one. When the whole rest is
                // being skipped, each further "%e" of an else-if chain is passed over too, up to
                // the closing "%;".
                if (nested == 0 && stop_at_else) return 'e';
                break;
            // Operands are passed over whole, so a "%" or ";" inside one is not taken for an operator.
            case '\'': pos_ = std::min(pos_ + 2, text_.size()); break;
            // Without a closing brace, find gives npos and std::min turns it into the end of the
            // text, so the loop stops and the missing "%;" is reported.
            case '{': pos_ = std::min(text_.find('}', pos_), text_.size()); break;
            case 'p': case 'P': case 'g': next(); break;
            default: break;
            }
        }
        return malformed("conditional without %;");
    }

    // Reads flags, width, precision and conversion in that order, and takes a value from the stack
    // only once all of them are known to be well formed.
    IoStatus print_formatted() {
        Format format;
        const auto flag = [&](char ch, bool operators_allowed) {
            switch (ch) {
            case '-': if (!operators_allowed) return false; format.left = true; return true;
            case '+': if (!operators_allowed) return false; format.plus = true; return true;
            case '#': format.alternate = true; return true;
            case ' ': format.space = true; return true;
            case '0': format.zero = true; return true;
            default: return false;
            }
        };
        // Without ":" a leading "-" or "+" is subtraction or addition, handled by the caller.
        const bool colon = pos_ < text_.size() && text_[pos_] == ':';
        if (colon) ++pos_;
        while (pos_ < text_.size() && flag(text_[pos_], colon)) ++pos_;
        // No digits give a width of 0, which pads nothing. A leading 0 has already been taken as a
        // flag, so "%05d" has the zero flag and width 5.
        auto width = read_field();
        if (!width) return width.error();
        format.width = *width;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            // A "." without digits means a precision of 0, not an absent one.
            auto precision = read_field();
            if (!precision) return precision.error();
            format.precision = *precision;
        }
        format.conversion = next();
        switch (format.conversion) {
        case 'd': case 'o': case 'x': case 'X': {
            auto value = pop_number();
            if (!value) return value.error();
            out_ += format_number(*value, format);
            return {};
        }
        case 's': {
            auto value = pop();
            if (!value) return value.error();
            const auto* text = std::get_if<std::string>(&*value);
            if (!text) return malformed("%s needs a string");
            out_ += format_text(*text, format);
            return {};
        }
        default:
            return malformed("unknown operator");
        }
    }

    IoResult<std::size_t> read_field() {
        std::size_t value = 0;
        while (pos_ < text_.size() && is_digit(text_[pos_])) {
            value = value * 10 + static_cast<std::size_t>(text_[pos_++] - '0');
            // Tested at each digit, so the value stays small and cannot overflow: 4096 is accepted
            // and 4097 refused.
            if (value > max_field) return malformed("field width too large");
        }
        return value;
    }

    std::string_view text_;
    // Index of the next unread byte. It never passes the end of the text, which the comparisons
    // against the size rely on.
    std::size_t pos_ = 0;
    std::array<Parameter, 9> parameters_{};
    std::array<Parameter, 26> dynamic_{};
    // A reference to the caller's object, which must outlive the expansion; what %P stores there
    // is kept even if a later operator fails.
    StaticVariables& statics_;
    std::vector<Parameter> stack_;
    // Number of "%?" still open. It must be back at 0 when the text ends.
    int depth_ = 0;
    std::string out_;
};

// Length of the padding request at the start of `text` ("$<" digits ["." digits] ["*"] ["/"] ">"),
// or 0 when there is none.
std::size_t padding_length(std::string_view text) {
    if (!text.starts_with("$<")) return 0;
    std::size_t at = 2;
    std::size_t digits = 0;
    while (at < text.size() && is_digit(text[at])) ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && is_digit(text[at])) ++at, ++digits;
    }
    while (at < text.size() && (text[at] == '*' || text[at] == '/')) ++at;
    // At least one digit is required, before or after the point: "$<5/>" has length 5 and "$<.5>"
    // also counts. "$<>" or an unclosed request gives 0 and is kept as ordinary text.
    if (digits == 0 || at >= text.size() || text[at] != '>') return 0;
    return at + 1;
}

}  // namespace

IoResult<std::string> expand(std::string_view capability, std::span<const Parameter> parameters,
                             StaticVariables& statics) {
    return Expander(capability, parameters, statics).run();
}

IoResult<std::string> expand(std::string_view capability, std::span<const Parameter> parameters) {
    // Starts with fresh static variables, so nothing a capability stores in capital letters
    // reaches the next call. To carry them over, pass the same StaticVariables to the other
    // overload.
    StaticVariables statics;
    return expand(capability, parameters, statics);
}

std::string without_padding(std::string_view expanded) {
    std::string out;
    out.reserve(expanded.size());
    while (!expanded.empty()) {
        if (const std::size_t skip = padding_length(expanded); skip != 0) {
            // Looks again at once after a removal, so requests that follow each other all go:
            // "$<5>$<2*>x" leaves "x". The request is dropped and no delay is made for it.
            expanded.remove_prefix(skip);
            continue;
        }
        out += expanded.front();
        expanded.remove_prefix(1);
    }
    return out;
}

}  // namespace runner
