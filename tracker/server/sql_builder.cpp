/*
 * Builds the SQL text for function calls, inserts and reads, and turns bad query parameters into
 * 400 ApiError values instead of SQL. Helpers in the unnamed namespace split lists, check select,
 * order, limit and offset against the relation's columns, and quote identifiers. The public
 * builders join these into one statement whose single text column carries the JSON result. The
 * body is only referenced as $1 cast to json, so callers must bind it whenever uses_body is true.
 */
#include "sql_builder.hpp"

#include <charconv>
#include <cstdint>

namespace zelkora::tracker {

namespace {

// Keeps empty pieces, so "a,,b" gives "a", "", "b" and "" gives one empty piece; the result is
// never empty, which is what lets order_list read parts[0] unchecked.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto pos = text.find(sep, start);
        // With pos at npos, substr takes everything from start to the end.
        parts.push_back(text.substr(start, pos == std::string_view::npos ? pos : pos - start));
        if (pos == std::string_view::npos) {
            return parts;
        }
        start = pos + 1;
    }
}

// The details field is set only when a non-empty text is passed.
ApiError bad_query(std::string message, std::string details = {}) {
    ApiError err{400, "PGRST100", std::move(message), std::nullopt, std::nullopt};
    if (!details.empty()) {
        err.details = std::move(details);
    }
    return err;
}

ApiError missing_column(const Relation& rel, std::string_view column) {
    return ApiError{400, "42703",
                    "column " + rel.name + "." + std::string(column) + " does not exist",
                    std::nullopt, std::nullopt};
}

std::string qualified(std::string_view schema, std::string_view name) {
    return quote_ident(schema) + "." + quote_ident(name);
}

// "*" passes through unchecked; otherwise "a,b" becomes "a", "b" quoted, and a trailing comma such
// as "a," fails on its empty piece.
Result<std::string> select_list(const Relation& rel, std::string_view value) {
    if (value == "*") {
        return std::string("*");
    }
    std::string out;
    for (const auto column : split(value, ',')) {
        if (column.empty()) {
            return bad_query("\"failed to parse select parameter (" + std::string(value) + ")\"");
        }
        if (!rel.has_column(column)) {
            return missing_column(rel, column);
        }
        out += out.empty() ? "" : ", ";
        out += quote_ident(column);
    }
    return out;
}

Result<std::string> order_list(const Relation& rel, std::string_view value) {
    std::string out;
    for (const auto term : split(value, ',')) {
        const auto parts = split(term, '.');
        // "a.desc.nullslast" splits into three parts; a fourth part or an empty column name is
        // rejected.
        if (parts.size() > 3 || parts[0].empty()) {
            return bad_query("\"failed to parse order (" + std::string(value) + ")\"");
        }
        if (!rel.has_column(parts[0])) {
            return missing_column(rel, parts[0]);
        }
        std::string sql = quote_ident(parts[0]);
        bool direction = false;
        bool nulls = false;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            // A direction is accepted only before any nulls option, so "a.nullslast.asc" and
            // "a.asc.desc" both fail.
            if (!direction && !nulls && (parts[i] == "asc" || parts[i] == "desc")) {
                sql += parts[i] == "asc" ? " ASC" : " DESC";
                direction = true;
            } else if (!nulls && (parts[i] == "nullsfirst" || parts[i] == "nullslast")) {
                sql += parts[i] == "nullsfirst" ? " NULLS FIRST" : " NULLS LAST";
                nulls = true;
            } else {
                return bad_query("\"failed to parse order (" + std::string(value) + ")\"");
            }
        }
        out += out.empty() ? "" : ", ";
        out += sql;
    }
    return out;
}

// Accepts plain digits up to one billion: "007" returns "7", while "-1", "1x", "" and values too
// large for uint64 fail.
Result<std::string> count(std::string_view name, std::string_view value) {
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() ||
        n > 1000000000) {
        return bad_query("\"failed to parse " + std::string(name) + " parameter (" +
                         std::string(value) + ")\"");
    }
    return std::to_string(n);
}

}  // namespace

// Wraps the name in double quotes and doubles each embedded one, so a"b becomes "a""b".
std::string quote_ident(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

// Arguments follow the function's declared order and only those named in `given` are passed; names
// in `given` that the function lacks are ignored.
Statement rpc_sql(std::string_view schema, const Function& fn,
                  const std::vector<std::string>& given) {
    std::string call = qualified(schema, fn.name) + "(";
    std::string record;
    for (const auto& arg : fn.args) {
        bool passed = false;
        for (const auto& g : given) {
            passed = passed || g == arg.name;
        }
        if (!passed) {
            continue;
        }
        if (!record.empty()) {
            call += ", ";
            record += ", ";
        }
        call += quote_ident(arg.name) + " := _a." + quote_ident(arg.name);
        record += quote_ident(arg.name) + " " + arg.type;
    }
    call += ")";
    // With no arguments passed there is no record, so no FROM clause is added and $1 is not used.
    const bool uses_body = !record.empty();
    const std::string from =
        uses_body ? " FROM pg_catalog.json_to_record($1::json) AS _a(" + record + ")" : "";
    switch (fn.returns) {
        case Returns::Nothing:
            return {"SELECT " + call + "::text" + from, uses_body};
        case Returns::Rows:
            // A function in FROM sees the FROM items before it, so the call can read _a.
            return {"SELECT coalesce(pg_catalog.json_agg(_r), '[]')::text" +
                        (uses_body ? from + ", " : std::string(" FROM ")) + call + " AS _r",
                    uses_body};
        case Returns::Value:
            break;
    }
    return {"SELECT pg_catalog.to_json(" + call + ")::text" + from, uses_body};
}

Statement insert_sql(std::string_view schema, const Relation& rel,
                     const std::vector<std::string>& columns) {
    std::string list;
    for (const auto& c : columns) {
        list += list.empty() ? "" : ", ";
        list += quote_ident(c);
    }
    const std::string table = qualified(schema, rel.name);
    // The column list is used as given; json_populate_record types the JSON keys from the table's
    // row type, and the SELECT keeps only the listed columns.
    return {"INSERT INTO " + table + " (" + list + ") SELECT " + list +
                " FROM pg_catalog.json_populate_record(NULL::" + table + ", $1::json)",
            true};
}

Result<Statement> select_sql(std::string_view schema, const Relation& rel,
                             const std::multimap<std::string, std::string>& params) {
    std::string columns = "*";
    std::string order;
    std::string limit;
    std::string offset;
    // A repeated name is rejected on its first occurrence, since count sees every copy in the
    // multimap.
    for (const auto& [name, value] : params) {
        if (params.count(name) > 1) {
            return bad_query("\"the " + name + " parameter is given more than once\"");
        }
        // Starts as a success so that the check after the branches fails only when a helper
        // returned an error.
        Result<std::string> part = std::string();
        if (name == "select") {
            part = select_list(rel, value);
            if (part)
                columns = *part;
        } else if (name == "order") {
            part = order_list(rel, value);
            if (part)
                order = " ORDER BY " + *part;
        } else if (name == "limit") {
            part = count(name, value);
            if (part)
                limit = " LIMIT " + *part;
        } else if (name == "offset") {
            part = count(name, value);
            if (part)
                offset = " OFFSET " + *part;
        } else {
            return bad_query("\"unsupported query parameter (" + name + ")\"",
                             "Only select, order, limit and offset are understood.");
        }
        if (!part) {
            return part.error();
        }
    }
    // The inner query applies ORDER BY, LIMIT and OFFSET in that order whatever the parameter
    // order was; the outer json_agg turns its rows into one array, and coalesce gives '[]' when
    // there are no rows.
    return Statement{"SELECT coalesce(pg_catalog.json_agg(_r), '[]')::text FROM (SELECT " +
                         columns + " FROM " + qualified(schema, rel.name) + order + limit + offset +
                         ") AS _r",
                     false};
}

}  // namespace zelkora::tracker
