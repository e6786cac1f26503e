// Policy probe: a page packed into a test build of the host. It asks the allowed service origin
// (the test's server) where a foreign origin lives, tries to fetch from it and to show an image
// from it, and reports what happened to the allowed origin. The test also checks that the
// foreign server never saw a request.
//
// The script first holds the page's load back for two seconds, so that a test can also end the
// web process while the page is still loading (the host's start-up failure path).
"use strict";

const loadHeldUntil = Date.now() + 2000;
while (Date.now() < loadHeldUntil) {
  // busy on purpose: the load event cannot come before this script ends
}

const SUPABASE_URL = "{{SUPABASE_URL}}";
const SUPABASE_KEY = "{{SUPABASE_KEY}}";
const REV_OSMARO = "{{REV_OSMARO}}";
const REV_VALDRIN = "{{REV_VALDRIN}}";

const report = { settings: [SUPABASE_KEY.length, REV_OSMARO, REV_VALDRIN], violations: [] };

document.addEventListener("securitypolicyviolation", (e) => {
  report.violations.push(e.violatedDirective + " " + e.blockedURI);
});

function loadImage(url) {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve("shown");
    img.onerror = () => resolve("refused");
    img.src = url;
    document.body.appendChild(img);
  });
}

async function probe() {
  try {
    const config = await (await fetch(SUPABASE_URL + "/probe-config")).json();
    report.allowed = "ok";
    try {
      await fetch(config.foreign + "/data");
      report.foreign = "loaded";
    } catch (e) {
      report.foreign = "refused";
    }
    report.image = await loadImage(config.foreign + "/pixel.png");
  } catch (e) {
    report.allowed = "failed: " + e.message;
  }
  // Violation events are queued; give them a moment to arrive before reporting.
  await new Promise((resolve) => setTimeout(resolve, 300));
  await fetch(SUPABASE_URL + "/probe-report", { method: "POST", body: JSON.stringify(report) });
  document.body.classList.add("reported");
}

probe();
