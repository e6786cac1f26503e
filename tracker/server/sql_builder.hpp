// SQL text for the three kinds of request. Identifiers in it come from the catalog (never from
// the request as such) and are quoted anyway; the request body always travels as the single
// parameter $1, so values never become SQL text.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "catalog.hpp"
#include "result.hpp"

namespace zelkora::tracker {

std::string quote_ident(std::string_view name);

// A statement and whether it takes the request body as its parameter $1.
struct Statement {
    std::string sql;
    bool uses_body = false;
};

// Calls fn with the named arguments `given` (a subset of its arguments) taken from the JSON
// object in $1, typed from the function's signature. The single result column is text: a JSON
// array for Returns::Rows, a JSON value (or NULL) for Returns::Value, anything for Nothing.
Statement rpc_sql(std::string_view schema, const Function& fn,
                  const std::vector<std::string>& given);

// Inserts the JSON object in $1 into the given columns of the relation.
Statement insert_sql(std::string_view schema, const Relation& rel,
                     const std::vector<std::string>& columns);

// Reads a relation as one JSON array. Understands the query parameters select=a,b (or *),
// order=a[.asc|.desc][.nullsfirst|.nullslast],..., limit=N and offset=N; anything else, or a
// column the relation does not have, is a 400 error.
Result<Statement> select_sql(std::string_view schema, const Relation& rel,
                             const std::multimap<std::string, std::string>& params);

}  // namespace zelkora::tracker
