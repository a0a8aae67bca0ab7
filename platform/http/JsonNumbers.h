// JSON answers read without rewriting their numbers: a number that is not a
// whole number of 64 bits (a fraction, an exponent, a whole number too long
// for 64 bits) is kept as its literal text, as a string value. "1.50" stays
// "1.50" and a 23-digit key keeps every digit, where reading it as a double
// would give "1.5" and 1.2345678901234568e+22.
#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <cstddef>
#include <string>

namespace lv::http {

namespace detail {

// Builds the document as nlohmann's own reader does, but hands a number
// that is not a whole number in as its text.
template <class J> class LiteralNumberSax {
public:
    using number_integer_t = typename J::number_integer_t;
    using number_unsigned_t = typename J::number_unsigned_t;
    using number_float_t = typename J::number_float_t;
    using string_t = typename J::string_t;
    using binary_t = typename J::binary_t;

    explicit LiteralNumberSax(J &result) : m_dom(result, false) {}

    bool null() { return m_dom.null(); }
    bool boolean(bool value) { return m_dom.boolean(value); }
    bool number_integer(number_integer_t value) { return m_dom.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return m_dom.number_unsigned(value); }
    bool number_float(number_float_t, const string_t &literal)
    {
        string_t text = literal;
        return m_dom.string(text);
    }
    bool string(string_t &value) { return m_dom.string(value); }
    bool binary(binary_t &value) { return m_dom.binary(value); }
    bool start_object(std::size_t count) { return m_dom.start_object(count); }
    bool key(string_t &value) { return m_dom.key(value); }
    bool end_object() { return m_dom.end_object(); }
    bool start_array(std::size_t count) { return m_dom.start_array(count); }
    bool end_array() { return m_dom.end_array(); }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string &token, const Exception &e)
    {
        return m_dom.parse_error(position, token, e);
    }
    bool failed() const { return m_dom.is_errored(); }

private:
    nlohmann::detail::json_sax_dom_parser<J> m_dom;
};

} // namespace detail

// The document, or a discarded value when the text is not JSON.
template <class J> J parseKeepingNumbers(const QByteArray &text)
{
    J result;
    detail::LiteralNumberSax<J> sax(result);
    const bool ok = J::sax_parse(text.constBegin(), text.constEnd(), &sax);
    if (!ok || sax.failed())
        return J(J::value_t::discarded);
    return result;
}

} // namespace lv::http
