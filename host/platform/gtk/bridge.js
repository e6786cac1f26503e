// The page bridge, injected by the host at the start of every top-level page load, before any
// script of the page runs. It defines `hostBridge`, carries requests to the host over the
// bridge endpoint (or over WebKit's script message channel when the endpoint is blocked), and
// turns presses on elements marked `data-drag-region` into window drags.
//
// The host writes the per-load request key and the window label into the two placeholders
// below before injecting the script.
(function () {
  "use strict";

  const KEY = "@ZELKORA_BRIDGE_KEY@";
  const LABEL = "@ZELKORA_WINDOW_LABEL@";
  const ENDPOINT = "zelkora-ipc://localhost/";
  const MESSAGE_HANDLER = "zelkoraIpc";
  const ANSWER_FUNCTION = "__zelkoraIpcAnswer";
  const QUEUE_INTERVAL_MS = 50;

  // ---- Callbacks -------------------------------------------------------------------------

  const callbacks = new Map();

  function freshId() {
    const ids = new Uint32Array(1);
    do {
      window.crypto.getRandomValues(ids);
    } while (callbacks.has(ids[0]));
    return ids[0];
  }

  // Registers a one-shot pair; whichever runs first removes both.
  function registerPair(resolve, reject) {
    const okId = freshId();
    callbacks.set(okId, null);
    const failId = freshId();
    const settle = (fn) => (value) => {
      callbacks.delete(okId);
      callbacks.delete(failId);
      fn(value);
    };
    callbacks.set(okId, settle(resolve));
    callbacks.set(failId, settle(reject));
    return [okId, failId];
  }

  function answer(id, value) {
    const callback = callbacks.get(id);
    if (typeof callback !== "function") {
      console.warn("hostBridge: answer for unknown callback id " + id + " dropped");
      return;
    }
    callback(value);
  }

  // ---- Channels --------------------------------------------------------------------------

  // Once the endpoint has failed, every request of this page goes over the message channel.
  let endpointBlocked = false;
  const queue = [];
  let queueTimer = null;

  function messageChannel() {
    const handlers = window.webkit && window.webkit.messageHandlers;
    const handler = handlers && handlers[MESSAGE_HANDLER];
    return handler && typeof handler.postMessage === "function" ? handler : null;
  }

  function channelReady() {
    return endpointBlocked ? messageChannel() !== null : typeof window.fetch === "function";
  }

  function isBytes(payload) {
    return Array.isArray(payload) || payload instanceof ArrayBuffer || ArrayBuffer.isView(payload);
  }

  function asBytes(payload) {
    if (Array.isArray(payload)) return new Uint8Array(payload);
    if (ArrayBuffer.isView(payload)) return new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength);
    return new Uint8Array(payload);
  }

  function sendOverMessages(request) {
    const options = Object.assign({}, request.options, { primaryBlocked: true });
    const payload = isBytes(request.payload) ? Array.from(asBytes(request.payload)) : request.payload;
    messageChannel().postMessage(
      JSON.stringify({
        cmd: request.cmd,
        callback: request.okId,
        error: request.failId,
        options: options,
        payload: payload,
        key: KEY,
      })
    );
  }

  function readAnswer(response) {
    const type = (response.headers.get("Content-Type") || "").toLowerCase();
    if (type.startsWith("application/json")) return response.json();
    if (type.startsWith("text/plain")) return response.text();
    return response.arrayBuffer();
  }

  function sendOverEndpoint(request) {
    const bytes = isBytes(request.payload);
    const headers = Object.assign({}, request.options && request.options.headers, {
      "Content-Type": bytes ? "application/octet-stream" : "application/json",
      "Zelkora-Callback": String(request.okId),
      "Zelkora-Error": String(request.failId),
      "Zelkora-Key": KEY,
    });
    const body = bytes
      ? asBytes(request.payload)
      : JSON.stringify(request.payload === undefined ? {} : request.payload);
    let posted;
    try {
      posted = window.fetch(ENDPOINT + encodeURIComponent(request.cmd), {
        method: "POST",
        body: body,
        headers: headers,
      });
    } catch (error) {
      posted = Promise.reject(error);
    }
    posted.then(
      (response) => {
        const ok = response.headers.get("Zelkora-Result") === "ok";
        readAnswer(response).then(
          (value) => answer(ok ? request.okId : request.failId, value),
          (error) => answer(request.failId, "unreadable bridge answer: " + error)
        );
      },
      (error) => {
        // The web view or the content policy refused the request itself: switch channels for
        // the rest of this page's life and resend this one at once.
        console.warn("hostBridge: bridge endpoint blocked (" + error + "); using the message channel");
        endpointBlocked = true;
        deliver(request);
      }
    );
  }

  function deliver(request) {
    if (endpointBlocked) {
      if (messageChannel() === null) {
        answer(request.failId, "no channel to the host");
        return;
      }
      sendOverMessages(request);
    } else {
      sendOverEndpoint(request);
    }
  }

  function flushQueue() {
    while (queue.length > 0 && channelReady()) {
      deliver(queue.shift());
    }
    if (queue.length === 0 && queueTimer !== null) {
      window.clearInterval(queueTimer);
      queueTimer = null;
    } else if (queue.length > 0 && queueTimer === null) {
      queueTimer = window.setInterval(flushQueue, QUEUE_INTERVAL_MS);
    }
  }

  // Sends one command; the promise settles with the host's answer.
  function invoke(cmd, payload, options) {
    return new Promise((resolve, reject) => {
      const [okId, failId] = registerPair(resolve, reject);
      queue.push({ cmd: cmd, payload: payload, options: options || {}, okId: okId, failId: failId });
      flushQueue();
    });
  }

  // ---- The window handle -----------------------------------------------------------------

  function windowCommand(name, extra) {
    return invoke("window." + name, Object.assign({ label: LABEL }, extra)).then(() => undefined);
  }

  const thisWindowHandle = Object.freeze({
    label: LABEL,
    setSize: (width, height) =>
      windowCommand("setSize", { size: { logical: { width: width, height: height } } }),
    minimize: () => windowCommand("minimize"),
    close: () => windowCommand("close"),
  });

  Object.defineProperty(window, "hostBridge", {
    value: Object.freeze({ thisWindow: () => thisWindowHandle, invoke: invoke }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
  Object.defineProperty(window, ANSWER_FUNCTION, {
    value: answer,
    enumerable: false,
    writable: false,
    configurable: false,
  });

  // ---- Drag regions ----------------------------------------------------------------------

  const CLICKABLE_TAGS = new Set(["A", "BUTTON", "INPUT", "SELECT", "TEXTAREA", "LABEL", "SUMMARY"]);
  const CLICKABLE_ROLES = new Set(["button", "link", "menuitem", "tab", "checkbox", "radio", "switch", "option"]);

  function isClickable(element) {
    if (CLICKABLE_TAGS.has(element.tagName.toUpperCase())) return true;
    const editable = element.getAttribute("contenteditable");
    if (editable !== null && editable !== "false") return true;
    const tabindex = element.getAttribute("tabindex");
    if (tabindex !== null && tabindex !== "-1") return true;
    const role = element.getAttribute("role");
    return role !== null && CLICKABLE_ROLES.has(role);
  }

  // Walks the press's composed path from the target outward and says whether it drags.
  function pressDrags(event) {
    for (const node of event.composedPath()) {
      if (node.nodeType !== 1) continue;
      const value = node.getAttribute("data-drag-region");
      if (value === "false") return false;
      if (value === "deep") return true;
      if (value === "" || value === "true") return node === event.target;
      // Absent, or a value with no meaning: the decision passes outward, unless the element
      // is one the user clicks, which keeps the press for the page.
      if (isClickable(node)) return false;
    }
    return false;
  }

  function onPress(event) {
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
    if (!pressDrags(event)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const command = event.detail === 1 ? "startDragging" : "toggleMaximize";
    windowCommand(command).catch(() => {});
  }

  // Registered now, before the page's own script exists, so it runs before the page's
  // listeners on the document and can keep a drag press from them.
  document.addEventListener("mousedown", onPress);
})();
