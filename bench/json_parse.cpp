// SPDX-License-Identifier: Apache-2.0
// flent-json-parse: the JSON libraries' own parse of a document and nothing
// else, the yardstick scripts/bench-flent.sh puts `flent build` and `flent
// json` beside.
//   flent-json-parse MODE FILE
// MODE: events (nlohmann-json's event reader with a handler that keeps
// nothing, over a file stream, as `flent build` reads), tree (its value tree
// of the whole document), and where simdjson is built in simdjson-dom (its
// parse into its own tree) and simdjson-ondemand (every value visited).
// Prints the seconds the parse took; status 1 when the document is not JSON.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#ifdef FLENT_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace {

struct NullHandler : nlohmann::json_sax<nlohmann::json> {
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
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
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    if (mode == "events") {
        std::ifstream in(argv[2], std::ios::binary);
        NullHandler h;
        ok = in && nlohmann::json::sax_parse(in, &h);
    } else if (mode == "tree") {
        std::ifstream in(argv[2], std::ios::binary);
        ok = in && !nlohmann::json::parse(in, nullptr, false).is_discarded();
#ifdef FLENT_HAVE_SIMDJSON
    } else if (mode == "simdjson-dom") {
        simdjson::dom::parser parser;
        simdjson::dom::element doc;
        ok = !parser.load(argv[2]).get(doc);
    } else if (mode == "simdjson-ondemand") {
        simdjson::padded_string text;
        simdjson::ondemand::parser parser;
        simdjson::ondemand::document doc;
        size_t values = 0;
        ok = !simdjson::padded_string::load(argv[2]).get(text) && !parser.iterate(text).get(doc);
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
