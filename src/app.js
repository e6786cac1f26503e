// The timer panel's script: one file of plain functions in sections, in the order
// a reader meets them. Time is kept by the tracker service as time segments; the
// panel reads what is open, runs its clock locally in between, and sends commands.
"use strict";

// ---- deployment settings ----
// Filled in when the page is packaged (and by the page test harnesses).

const SUPABASE_URL = "{{SUPABASE_URL}}";
const SUPABASE_KEY = "{{SUPABASE_KEY}}";
const REV_OSMARO = "{{REV_OSMARO}}";
const REV_VALDRIN = "{{REV_VALDRIN}}";

// ---- tracker service client ----

// ---- local settings and run state ----

// ---- status sync and painting ----

// ---- window fitting for overlays ----

// ---- first run and pinning ----

// ---- pause, resume, clock and boot ----

// ---- dialogs, task menu, flows and input wiring ----
