// What the database exposes to the REST front: the functions the request role may execute and
// the relations of the exposed schema with their columns. Every name a request uses is looked
// up here, so no identifier from a request reaches SQL unless the database itself defined it.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace zelkora::tracker {

struct FunctionArg {
    std::string name;
    std::string type;  // as format_type() writes it, ready for SQL
};

enum class Returns { Nothing, Rows, Value };

struct Function {
    std::string name;
    std::vector<FunctionArg> args;  // input arguments, in declaration order
    std::size_t defaults = 0;       // how many trailing arguments have defaults
    Returns returns = Returns::Value;

    std::string signature(std::string_view schema) const;
};

struct Relation {
    std::string name;
    std::vector<std::string> columns;

    bool has_column(std::string_view column) const;
};

class Catalog {
  public:
    // Reads the JSON document produced by catalog_query(); functions with unnamed input
    // arguments cannot be called by name and are left out.
    static Result<Catalog> from_json(std::string_view text);

    // The query that produces that document; $1 is the schema, $2 the request role.
    static const char* catalog_query();

    const Relation* relation(std::string_view name) const;
    bool has_function_named(std::string_view name) const;

    // The one function of that name whose arguments fit the given keys: every key names an
    // argument and every argument without a default is given. 404 when none fits, 300 when
    // several do (PostgREST's PGRST202 and PGRST203).
    Result<const Function*> function_for(std::string_view schema, std::string_view name,
                                         const std::set<std::string>& keys) const;

  private:
    std::multimap<std::string, Function, std::less<>> functions_;
    std::map<std::string, Relation, std::less<>> relations_;
};

}  // namespace zelkora::tracker
