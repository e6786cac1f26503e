/*
 * Holds what the database exposes, built from the one JSON document that catalog_query produces.
 * Functions sit in a multimap, so every overload of a name is kept, and relations sit in a map by
 * name. function_for chooses among the overloads by the argument names a request sends, and its
 * errors copy PostgREST's codes and wording.
 */
#include "catalog.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zelkora::tracker {

namespace {

// Joins with ", " and puts no separator before the first part; an empty list gives "".
std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        out += out.empty() ? "" : ", ";
        out += p;
    }
    return out;
}

}  // namespace

// Lists argument names only, without types. For example, f with arguments a and b in schema public
// gives "public.f(a, b)".
std::string Function::signature(std::string_view schema) const {
    std::vector<std::string> names;
    for (const auto& a : args) {
        names.push_back(a.name);
    }
    return std::string(schema) + "." + name + "(" + join(names) + ")";
}

bool Relation::has_column(std::string_view column) const {
    return std::find(columns.begin(), columns.end(), column) != columns.end();
}

const char* Catalog::catalog_query() {
    // The arguments kept have mode i (in), b (inout) or v (variadic), and all of them are inputs
    // when proargmodes is null. Only prokind 'f' is read, and only functions role $2 may execute.
    // Relations cover tables, views, materialized views, partitioned and foreign tables, without
    // system or dropped columns. Each coalesce to '[]' keeps an empty schema a valid document.
    return R"sql(
select json_build_object(
  'functions', coalesce((
    select json_agg(json_build_object(
      'name', p.proname,
      'retset', p.proretset,
      'void', p.prorettype = 'pg_catalog.void'::pg_catalog.regtype,
      'defaults', p.pronargdefaults,
      'args', coalesce((
        select json_agg(json_build_object('name', a.name,
                                          'type', pg_catalog.format_type(a.typ, null))
                        order by a.ord)
          from unnest(coalesce(p.proallargtypes, p.proargtypes::oid[]),
                      coalesce(p.proargmodes,
                               array_fill('i'::"char", array[coalesce(array_length(
                                   coalesce(p.proallargtypes, p.proargtypes::oid[]), 1), 0)])),
                      p.proargnames)
               with ordinality as a(typ, mode, name, ord)
         where a.mode in ('i', 'b', 'v')), '[]'::json)))
      from pg_catalog.pg_proc p
      join pg_catalog.pg_namespace n on n.oid = p.pronamespace
     where n.nspname = $1 and p.prokind = 'f'
       and pg_catalog.has_function_privilege($2, p.oid, 'EXECUTE')), '[]'::json),
  'relations', coalesce((
    select json_agg(json_build_object(
      'name', c.relname,
      'columns', coalesce((
        select json_agg(a.attname order by a.attnum)
          from pg_catalog.pg_attribute a
         where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped), '[]'::json)))
      from pg_catalog.pg_class c
      join pg_catalog.pg_namespace n on n.oid = c.relnamespace
     where n.nspname = $1 and c.relkind in ('r', 'v', 'm', 'p', 'f')), '[]'::json))::text
)sql";
}

Result<Catalog> Catalog::from_json(std::string_view text) {
    Catalog catalog;
    try {
        const auto doc = nlohmann::json::parse(text);
        for (const auto& f : doc.at("functions")) {
            Function fn;
            fn.name = f.at("name").get<std::string>();
            fn.defaults = f.at("defaults").get<std::size_t>();
            // void is tested before retset, so a function returning void always counts as Nothing.
            fn.returns = f.at("void").get<bool>()     ? Returns::Nothing
                         : f.at("retset").get<bool>() ? Returns::Rows
                                                      : Returns::Value;
            bool named = true;
            for (const auto& a : f.at("args")) {
                // A null name comes from an unnamed argument or from a null proargnames. One such
                // argument drops the whole function, together with the arguments already copied
                // into fn.
                if (!a.at("name").is_string() || a.at("name").get<std::string>().empty()) {
                    named = false;
                    break;
                }
                fn.args.push_back(
                    {a.at("name").get<std::string>(), a.at("type").get<std::string>()});
            }
            if (named) {
                // multimap emplace keeps overloads side by side under one name; none replaces
                // another.
                catalog.functions_.emplace(fn.name, std::move(fn));
            }
        }
        for (const auto& r : doc.at("relations")) {
            Relation rel;
            rel.name = r.at("name").get<std::string>();
            rel.columns = r.at("columns").get<std::vector<std::string>>();
            catalog.relations_.emplace(rel.name, std::move(rel));
        }
    } catch (const nlohmann::json::exception& e) {
        // A missing key or a value of the wrong JSON type throws inside the loops, and this turns
        // the whole load into one 503.
        return ApiError{503, "PGRST002", "Could not read the schema cache", e.what(), std::nullopt};
    }
    return catalog;
}

const Relation* Catalog::relation(std::string_view name) const {
    const auto it = relations_.find(name);
    return it == relations_.end() ? nullptr : &it->second;
}

bool Catalog::has_function_named(std::string_view name) const {
    return functions_.find(name) != functions_.end();
}

Result<const Function*> Catalog::function_for(std::string_view schema, std::string_view name,
                                              const std::set<std::string>& keys) const {
    std::vector<const Function*> fits;
    const auto [first, last] = functions_.equal_range(name);
    for (auto it = first; it != last; ++it) {
        const Function& fn = it->second;
        // min keeps a defaults count larger than the argument list from wrapping the unsigned
        // subtraction. For example, f(a, b, c) with one default needs a and b. Keys {a, b} fit,
        // {a, c} fail because b is missing, and {a, b, d} fail because d names no argument.
        const std::size_t required = fn.args.size() - std::min(fn.defaults, fn.args.size());
        bool ok = std::all_of(keys.begin(), keys.end(), [&](const std::string& key) {
            return std::any_of(fn.args.begin(), fn.args.end(),
                               [&](const FunctionArg& a) { return a.name == key; });
        });
        for (std::size_t i = 0; ok && i < required; ++i) {
            ok = keys.count(fn.args[i].name) > 0;
        }
        if (ok) {
            fits.push_back(&fn);
        }
    }
    // Exactly one fitting overload is the only success.
    if (fits.size() == 1) {
        return fits.front();
    }
    // The keys come from a std::set, so the wanted signature lists them in sorted order.
    const std::string wanted = std::string(schema) + "." + std::string(name) + "(" +
                               join(std::vector<std::string>(keys.begin(), keys.end())) + ")";
    if (fits.empty()) {
        ApiError err{404, "PGRST202",
                     "Could not find the function " + wanted + " in the schema cache",
                     "Searched for the function " + std::string(schema) + "." + std::string(name) +
                         " with the given parameters, but no matches were "
                         "found in the schema cache.",
                     std::nullopt};
        // The hint names the first overload stored under the name, and only when the name exists
        // at all.
        if (first != last) {
            err.hint = "Perhaps you meant to call the function " + first->second.signature(schema);
        }
        return err;
    }
    // Several fit when defaults overlap. For example, f(a) and f(a, b) with b defaulted both
    // accept keys {a}, so the answer is 300.
    return ApiError{300, "PGRST203", "Could not choose the best candidate function for " + wanted,
                    std::nullopt, "Name every argument so that one candidate fits."};
}

}  // namespace zelkora::tracker
