// SPDX-License-Identifier: Apache-2.0
// flent-json-parse: the JSON libraries' own parse of a document and nothing
// else, the yardstick scripts/bench-flent.sh puts `flent build` and `flent
// json` beside.
//   flent-json-parse MODE FILE
// MODE: events (nlohmann-json's event reader with a handler that keeps
// nothing, as `flent build` reads), tree (its value tree of the whole
// document), and where simdjson is built in simdjson-dom (its parse into its
// own tree) and simdjson-ondemand (every value visited). The document is read
// into memory first and only the parse is timed: each library at its
// fastest. Prints the seconds the parse took; status 1 when the document is
// not JSON.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#ifdef FLENT_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace {

// Not derived from json_sax: no virtual call per event, as in flent build.
struct NullHandler {
    using json = nlohmann::json;
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(json::number_integer_t) { return true; }
    bool number_unsigned(json::number_unsigned_t) { return true; }
    bool number_float(json::number_float_t, const json::string_t&) { return true; }
    bool string(json::string_t&) { return true; }
    bool binary(json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(json::string_t&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }
};

#ifdef FLENT_HAVE_SIMDJSON
// Visits every value below `v`; false on an error.
bool Visit(simdjson::ondemand::value v, size_t* values) {
    ++*values;
    simdjson::ondemand::json_type t;
    if (v.type().get(t)) return false;
    switch (t) {
        case simdjson::ondemand::json_type::object:
            for (auto field : v.get_object()) {
                if (field.error()) return false;
                if (!Visit(field.value(), values)) return false;
            }
            return true;
        case simdjson::ondemand::json_type::array:
            for (auto e : v.get_array()) {
                if (e.error()) return false;
                if (!Visit(e.value(), values)) return false;
            }
            return true;
        case simdjson::ondemand::json_type::number: {
            double d;
            return !v.get_double().get(d);
        }
        case simdjson::ondemand::json_type::string: {
            std::string_view s;
            return !v.get_string().get(s);
        }
        default:
            return true;
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: flent-json-parse events|tree|simdjson-dom|simdjson-ondemand FILE\n",
                   stderr);
        return 2;
    }
    const std::string mode = argv[1];
    std::string text;
    {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "flent-json-parse: cannot read %s\n", argv[2]);
            return 1;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
#ifdef FLENT_HAVE_SIMDJSON
    const simdjson::padded_string padded(text);
#endif
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    if (mode == "events") {
        NullHandler h;
        ok = nlohmann::json::sax_parse(text, &h);
    } else if (mode == "tree") {
        ok = !nlohmann::json::parse(text, nullptr, false).is_discarded();
#ifdef FLENT_HAVE_SIMDJSON
    } else if (mode == "simdjson-dom") {
        simdjson::dom::parser parser;
        simdjson::dom::element doc;
        ok = !parser.parse(padded).get(doc);
    } else if (mode == "simdjson-ondemand") {
        simdjson::ondemand::parser parser;
        simdjson::ondemand::document doc;
        size_t values = 0;
        ok = !parser.iterate(padded).get(doc);
        if (ok) {
            simdjson::ondemand::value root;
            ok = !doc.get_value().get(root) && Visit(root, &values);
        }
#endif
    } else {
        std::fprintf(stderr, "flent-json-parse: unknown mode %s\n", mode.c_str());
        return 2;
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f\n", secs);
    return ok ? 0 : 1;
}
