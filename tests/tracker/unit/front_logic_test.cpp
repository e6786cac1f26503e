// The REST front's portable logic: key check, error mapping, body checks, settings, catalog
// matching and the SQL text built from catalog names.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "api_error.hpp"
#include "catalog.hpp"
#include "config.hpp"
#include "key_check.hpp"
#include "request_body.hpp"
#include "sql_builder.hpp"

using namespace zelkora::tracker;

namespace {

// The only configured key in the key-check and settings tests; the wrong keys below are built from
// it by adding, dropping or wrapping characters, so only its exact text should pass.
const std::string kKey = "sb_publishable_ZelkoraLocalDemoKeyForTracker01";

// Builds a catalog with each matching case the tests probe: a void function with two named
// arguments, a set-returning one, one whose last argument has a default, one name overloaded by
// argument type, one whose only argument has no name, and one relation with three columns.
Catalog sample_catalog() {
    const auto parsed = Catalog::from_json(R"({
      "functions": [
        {"name": "timer_start", "retset": false, "void": true, "defaults": 0,
         "args": [{"name": "p_task_id", "type": "uuid"}, {"name": "p_member_id", "type": "uuid"}]},
        {"name": "timer_status", "retset": true, "void": false, "defaults": 0,
         "args": [{"name": "p_member_id", "type": "uuid"}]},
        {"name": "with_default", "retset": false, "void": false, "defaults": 1,
         "args": [{"name": "a", "type": "integer"}, {"name": "b", "type": "text"}]},
        {"name": "twice", "retset": false, "void": false, "defaults": 0,
         "args": [{"name": "a", "type": "integer"}]},
        {"name": "twice", "retset": false, "void": false, "defaults": 0,
         "args": [{"name": "a", "type": "text"}]},
        {"name": "unnamed", "retset": false, "void": false, "defaults": 0,
         "args": [{"name": null, "type": "json"}]}
      ],
      "relations": [{"name": "members_safe", "columns": ["id", "name", "role"]}]
    })");
    // gtest's ASSERT macros return from the enclosing function, so they only work in functions
    // returning void; EXPECT lets this helper still return the catalog.
    EXPECT_TRUE(parsed.ok());
    return *parsed;
}

}  // namespace

// Each row gives the apikey header, the Authorization header and whether the pair passes. The
// Authorization header may be absent, but when present it must be exactly "Bearer " plus the key:
// case matters, a trailing space fails, and a bare key fails. The key in Authorization alone is
// not enough.
TEST(KeyCheck, AcceptsOnlyTheConfiguredKeyInBothHeaders) {
    struct Case {
        std::optional<std::string> apikey, authorization;
        bool accepted;
    };
    const Case cases[] = {
        {kKey, "Bearer " + kKey, true},
        {kKey, std::nullopt, true},
        {std::nullopt, "Bearer " + kKey, false},
        {std::nullopt, std::nullopt, false},
        {kKey + "x", std::nullopt, false},
        {kKey.substr(1), std::nullopt, false},
        {"", std::nullopt, false},
        {kKey, "Bearer " + kKey + " ", false},
        {kKey, kKey, false},
        {kKey, "bearer " + kKey, false},
        {kKey, "Bearer other", false},
    };
    // An absent header stays nullopt, so a missing header and an empty one ("") are different
    // inputs to the check.
    for (const auto& c : cases) {
        std::optional<std::string_view> a, b;
        if (c.apikey)
            a = *c.apikey;
        if (c.authorization)
            b = *c.authorization;
        // The streamed text names both header values so a failing row can be picked out.
        EXPECT_EQ(key_accepted(kKey, a, b), c.accepted)
            << c.apikey.value_or("<none>") << " / " << c.authorization.value_or("<none>");
    }
    // An empty configured key never lets anything in.
    EXPECT_FALSE(key_accepted("", std::string_view(""), std::nullopt));
}

// Each SQLSTATE is paired with the HTTP status expected for it. Statuses are not decided by class
// prefix alone: 53300 gives 503 while 53400 from the same class gives 500, and 42501 gives 401
// while 42883 gives 404.
TEST(ErrorMapping, FollowsPostgrestStatuses) {
    const std::pair<const char*, int> cases[] = {
        {"P0001", 400}, {"23505", 409}, {"23503", 409}, {"42501", 401}, {"42883", 404},
        {"42P01", 404}, {"08006", 503}, {"53300", 503}, {"53400", 500}, {"40001", 500},
        {"57014", 500}, {"22P02", 400}, {"23514", 400}, {"42703", 400}, {"P0002", 500},
        {"XX000", 500}, {"25006", 405}, {"28000", 403},
    };
    for (const auto& [code, status] : cases) {
        EXPECT_EQ(status_for_sqlstate(code), status) << code;
    }
}

// The error body always has the fields code, details, hint and message, written in sorted key
// order, with an absent detail written as null rather than left out.
TEST(ErrorMapping, WritesTheFourFieldShape) {
    ApiError err{400, "P0001", "A \"tarefa\" falhou", std::nullopt, "tente de novo"};
    EXPECT_EQ(
        err.to_json(),
        R"({"code":"P0001","details":null,"hint":"tente de novo","message":"A \"tarefa\" falhou"})");
    // A message holding a byte that is not valid UTF-8 must still serialize without throwing.
    ApiError bad_bytes{400, "X", std::string("ok \xff"), std::nullopt, std::nullopt};
    EXPECT_NO_THROW(bad_bytes.to_json());
}

// Rows give the body, whether blank text counts as an empty object, and whether it is accepted.
// Whitespace counts as {} only with the flag set; "" with the flag off is refused, as are arrays,
// null, strings, cut-off JSON, two objects in a row and invalid UTF-8 inside a string.
TEST(RequestBody, AcceptsOneObjectOnly) {
    struct Case {
        const char* body;
        bool empty_is_object;
        bool ok;
    };
    const Case cases[] = {
        {R"({"p_member_id":"x"})", false, true},
        {"  ", true, true},
        {"", false, false},
        {"[]", true, false},
        {"null", true, false},
        {"\"text\"", true, false},
        {"{\"a\":", true, false},
        {"{} {}", true, false},
        {"{\"a\":\"\xff\"}", true, false},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_object_body(c.body, c.empty_is_object);
        EXPECT_EQ(parsed.ok(), c.ok) << c.body;
        // Every refusal has status 400 and code PGRST102, whatever made the body fail.
        if (!parsed.ok()) {
            EXPECT_EQ(parsed.error().status, 400);
            EXPECT_EQ(parsed.error().code, "PGRST102");
        }
    }
    // Nesting 200 arrays deep is refused while 60 deep is accepted, so a depth limit lies between
    // those two.
    const std::string deep = "{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}";
    EXPECT_FALSE(parse_object_body(deep, false).ok());
    const std::string fine = "{\"a\":" + std::string(60, '[') + std::string(60, ']') + "}";
    EXPECT_TRUE(parse_object_body(fine, false).ok());
}

// A requested header list is echoed only when it is plain comma-separated names. Empty input, an
// embedded CR LF with a second header, and a colon all give the same fallback list, which includes
// apikey.
TEST(RequestBody, PreflightEchoesOnlyPlainHeaderLists) {
    EXPECT_EQ(preflight_allowed_headers("apikey,authorization,content-type"),
              "apikey,authorization,content-type");
    const std::string fallback = preflight_allowed_headers("");
    EXPECT_NE(fallback.find("apikey"), std::string::npos);
    EXPECT_EQ(preflight_allowed_headers("apikey\r\nSet-Cookie: x=1"), fallback);
    EXPECT_EQ(preflight_allowed_headers("a:b"), fallback);
}

// Settings are read through two injected lookups, one for environment variables and one for files,
// so the test controls both sources without touching the real ones.
TEST(Settings, ReadsFlagsEnvironmentAndKeyFile) {
    std::map<std::string, std::string> env = {{"ZELKORA_TRACKER_DB", "dbname=x"},
                                              {"ZELKORA_TRACKER_KEY", kKey}};
    // The key file holds leading spaces and a trailing newline, which must be trimmed for the key
    // to equal kKey; /blank trims to nothing.
    std::map<std::string, std::string> files = {{"/k", "  " + kKey + "\n"}, {"/blank", "\n"}};
    ConfigSources sources{
        [&](const std::string& name) -> std::optional<std::string> {
            const auto it = env.find(name);
            return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        },
        [&](const std::string& path, std::string& error) -> std::optional<std::string> {
            const auto it = files.find(path);
            if (it == files.end()) {
                error = "No such file or directory";
                return std::nullopt;
            }
            return it->second;
        }};

    auto parsed = parse_config({"--port", "5555", "--pool", "4"}, sources);
    ASSERT_TRUE(std::holds_alternative<Config>(parsed));
    EXPECT_EQ(std::get<Config>(parsed).port, 5555);
    EXPECT_EQ(std::get<Config>(parsed).pool_size, 4u);
    EXPECT_EQ(std::get<Config>(parsed).key, kKey);
    EXPECT_EQ(std::get<Config>(parsed).conninfo, "dbname=x");

    // With the key variable removed, the key must come from --key-file.
    env.erase("ZELKORA_TRACKER_KEY");
    parsed = parse_config({"--key-file", "/k"}, sources);
    ASSERT_TRUE(std::holds_alternative<Config>(parsed));
    EXPECT_EQ(std::get<Config>(parsed).key, kKey);

    // Each refused argument list is paired with text that must appear in the error. No key
    // anywhere, a blank key file or an unreadable one all fail; ports 0 and 70000 are out of range
    // and 12x is not a number; a pool of 0 and an unknown flag are refused; --key-file with
    // nothing after it needs a value.
    const std::pair<std::vector<std::string>, const char*> refused[] = {
        {{}, "no key"},
        {{"--key-file", "/blank"}, "no key"},
        {{"--key-file", "/missing"}, "cannot read the key file /missing: No such file"},
        {{"--key-file", "/k", "--port", "0"}, "invalid port"},
        {{"--key-file", "/k", "--port", "70000"}, "invalid port"},
        {{"--key-file", "/k", "--port", "12x"}, "invalid port"},
        {{"--key-file", "/k", "--pool", "0"}, "invalid --pool"},
        {{"--key-file", "/k", "--bogus"}, "unknown option --bogus"},
        {{"--key-file"}, "--key-file needs a value"},
    };
    for (const auto& [args, message] : refused) {
        const auto result = parse_config(args, sources);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << message;
        EXPECT_NE(std::get<std::string>(result).find(message), std::string::npos)
            << std::get<std::string>(result);
    }
    // Only with the database variable removed does an otherwise valid configuration fail, with "no
    // database".
    env.erase("ZELKORA_TRACKER_DB");
    const auto no_db = parse_config({"--key-file", "/k"}, sources);
    ASSERT_TRUE(std::holds_alternative<std::string>(no_db));
    EXPECT_NE(std::get<std::string>(no_db).find("no database"), std::string::npos);
}

// A function matches when the given names cover each argument that has no default and add no
// others, in any order: timer_start accepts its two names reversed, and with_default accepts a
// alone or a with b.
TEST(Catalog, MatchesArgumentNamesLikePostgrest) {
    const Catalog cat = sample_catalog();
    auto fn = cat.function_for("public", "timer_start", {"p_member_id", "p_task_id"});
    ASSERT_TRUE(fn.ok());
    EXPECT_EQ((*fn)->name, "timer_start");
    EXPECT_TRUE(cat.function_for("public", "with_default", {"a"}).ok());
    EXPECT_TRUE(cat.function_for("public", "with_default", {"a", "b"}).ok());

    // None of these match: one required name missing, an extra name, only the defaulted argument,
    // an unknown function, and a function whose argument has no name.
    const std::pair<std::string, std::set<std::string>> missing[] = {
        {"timer_start", {"p_member_id"}},
        {"timer_start", {"p_member_id", "p_task_id", "p_extra"}},
        {"with_default", {"b"}},
        {"nope", {}},
        {"unnamed", {}},
    };
    for (const auto& [name, keys] : missing) {
        const auto r = cat.function_for("public", name, keys);
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error().status, 404);
        EXPECT_EQ(r.error().code, "PGRST202");
    }
    // The hint lists the candidate's arguments in catalog order, not in the order of the names
    // given.
    EXPECT_EQ(cat.function_for("public", "timer_start", {"p_member_id"}).error().hint,
              "Perhaps you meant to call the function public.timer_start(p_task_id, p_member_id)");
    // Both overloads of twice accept the name a, so the lookup answers 300 for the ambiguity
    // instead of 404.
    EXPECT_EQ(cat.function_for("public", "twice", {"a"}).error().status, 300);
}

// The call reads its arguments from the JSON body through json_to_record, each typed as in the
// catalog, and passes them by name in catalog order, so the order of the requested names does not
// change the SQL.
TEST(SqlText, CallsFunctionsWithTypedNamedArguments) {
    const Catalog cat = sample_catalog();
    const auto start = *cat.function_for("public", "timer_start", {"p_task_id", "p_member_id"});
    const auto call = rpc_sql("public", *start, {"p_member_id", "p_task_id"});
    EXPECT_TRUE(call.uses_body);
    EXPECT_EQ(
        call.sql,
        R"(SELECT "public"."timer_start"("p_task_id" := _a."p_task_id", )"
        R"("p_member_id" := _a."p_member_id")::text FROM pg_catalog.json_to_record($1::json) )"
        R"(AS _a("p_task_id" uuid, "p_member_id" uuid))");
    // The rows of a set-returning function are gathered with json_agg.
    const auto status = *cat.function_for("public", "timer_status", {"p_member_id"});
    EXPECT_NE(rpc_sql("public", *status, {"p_member_id"}).sql.find("json_agg(_r)"),
              std::string::npos);
    // A defaulted argument that was not supplied is left out of the call, so the database fills in
    // its default.
    const auto defaulted = *cat.function_for("public", "with_default", {"a"});
    EXPECT_EQ(rpc_sql("public", *defaulted, {"a"}).sql.find("\"b\""), std::string::npos);
    // Identifiers are double-quoted, with any inner double quote doubled.
    EXPECT_EQ(quote_ident("a\"b"), "\"a\"\"b\"");
}

// Only columns of the relation are selected, ordering takes known columns with plain direction and
// nulls keywords, and the rows are wrapped into one JSON array text, which coalesce turns into
// '[]' when there are none.
TEST(SqlText, ReadsOnlyKnownColumnsAndPlainOrders) {
    const Catalog cat = sample_catalog();
    const Relation& rel = *cat.relation("members_safe");
    using Params = std::multimap<std::string, std::string>;
    const auto ok = select_sql(
        "public", rel,
        Params{{"select", "id,name"}, {"order", "name.desc.nullslast,id"}, {"limit", "5"}});
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(
        ok->sql,
        R"(SELECT coalesce(pg_catalog.json_agg(_r), '[]')::text FROM (SELECT "id", "name" )"
        R"(FROM "public"."members_safe" ORDER BY "name" DESC NULLS LAST, "id" LIMIT 5) AS _r)");
    EXPECT_FALSE(ok->uses_body);

    // Each refused query and the code it gives: a column not in the relation, including an
    // expression or name;drop, gives 42703, while a trailing comma, a bad or doubled order
    // modifier, a non-numeric or negative limit, an empty offset, a filter parameter or a repeated
    // select gives PGRST100.
    const std::pair<Params, const char*> refused[] = {
        {{{"select", "email"}}, "42703"},
        {{{"select", "id,(select 1)"}}, "42703"},
        {{{"select", "id,"}}, "PGRST100"},
        {{{"order", "name;drop"}}, "42703"},
        {{{"order", "name.sideways"}}, "PGRST100"},
        {{{"order", "name.asc.desc"}}, "PGRST100"},
        {{{"limit", "1;drop"}}, "PGRST100"},
        {{{"limit", "-1"}}, "PGRST100"},
        {{{"offset", ""}}, "PGRST100"},
        {{{"name", "eq.x"}}, "PGRST100"},
        {{{"select", "id"}, {"select", "name"}}, "PGRST100"},
    };
    for (const auto& [params, code] : refused) {
        const auto r = select_sql("public", rel, params);
        ASSERT_FALSE(r.ok()) << params.begin()->second;
        EXPECT_EQ(r.error().code, code) << params.begin()->second;
        EXPECT_EQ(r.error().status, 400);
    }
}
