// The page side of the command bridge. The host injects it at document start
// into the top frame of every web view it creates, called with the view's
// label. It defines the frozen marker window.__QM_BRIDGE__:
//   label                       the calling window's label
//   invoke(name, payload?)      one command; resolves with its result, rejects
//                               with {code, message} or a plain string
//   listen(event, handler, target?)
//                               resolves to a remover once the shell accepted
//                               it; handler receives {event, payload}
//   onCloseRequested(handler)   the window's close request; the handler gets
//                               {preventDefault()} (the host decides the close)
//   hide(), show(), minimize(), maximize(), unmaximize(), isMaximized(),
//   startDragging(), setTheme("light" | "dark" | null), appVersion()
//                               the shell's window and application commands,
//                               each granted by the window's capability
//   menu.create(items) → id, menu.install(id), menu.setEnabled(id, item, on),
//   menu.setChecked(id, item, on), menu.setText(id, item, text), menu.close(id)
//                               the application menu; a click arrives as the
//                               event "quillmere://menu" {id}
// and window.__QM_DELIVER__, through which the host hands events in.
(function (label) {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.qm;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const has = Object.prototype.hasOwnProperty;
  const unreadable = "the host sent an answer the page cannot read";

  // The host's answer, {"ok": value} or {"err": value}, or undefined when the
  // text is not one.
  function envelope(text) {
    let answer;
    try {
      answer = parse(text);
    } catch (_) {
      return undefined;
    }
    if (answer !== null && typeof answer === "object" && (has.call(answer, "ok") || has.call(answer, "err")))
      return answer;
    return undefined;
  }

  function settle(answer) {
    if (has.call(answer, "ok")) return answer.ok;
    throw answer.err;
  }

  // The host answers through the rejection's message, its one plain-text
  // channel; a rejection that carries no answer is the engine's own failure.
  function settleRejected(error) {
    const text = error && typeof error.message === "string" ? error.message : undefined;
    const answer = text === undefined ? undefined : envelope(text);
    if (answer !== undefined) return settle(answer);
    throw String(text !== undefined && text !== "" ? text : error);
  }

  function settleResolved(reply) {
    const answer = typeof reply === "string" ? envelope(reply) : undefined;
    if (answer === undefined) throw unreadable;
    return settle(answer);
  }

  function send(kind, name, payload) {
    let message;
    if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload)) {
      message = { kind, name: String(name), raw: true };
    } else {
      let text;
      try {
        text = stringify(payload === undefined ? {} : payload);
      } catch (error) {
        return Promise.reject(String(error));
      }
      message = { kind, name: String(name), payload: text === undefined ? "null" : text };
    }
    let pending;
    try {
      pending = post(message);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return Promise.resolve(pending).then(settleResolved, settleRejected);
  }

  const listeners = new Map();
  let nextListener = 1;

  function listen(event, handler, target) {
    if (typeof handler !== "function") return Promise.reject("listen needs a handler function");
    const name = String(event);
    const wanted = target === undefined || target === null ? null : String(target);
    return send("builtin", "event:listen", { event: name, target: wanted }).then(() => {
      const id = nextListener++;
      listeners.set(id, { event: name, handler, target: wanted });
      return () => {
        listeners.delete(id);
      };
    });
  }

  // An event sent to a label reaches the listeners registered for any target
  // or for that label; one sent to all (target "") reaches every listener.
  function deliver(event, payloadText, target) {
    let payload = null;
    try {
      payload = parse(payloadText);
    } catch (_) {
      payload = null;
    }
    const to = target ? target : null;
    for (const entry of Array.from(listeners.values())) {
      if (entry.event !== event) continue;
      if (to !== null && entry.target !== null && entry.target !== to) continue;
      try {
        entry.handler({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  const closeRequested = "quillmere://close-requested";

  function onCloseRequested(handler) {
    if (typeof handler !== "function") return Promise.reject("onCloseRequested needs a handler function");
    return listen(closeRequested, () => handler({ preventDefault() {} }), label);
  }

  const builtin = (name, payload) => send("builtin", name, payload === undefined ? {} : payload);
  const nothing = () => undefined;

  const menu = Object.freeze({
    create: (items) => builtin("menu:new", { items }),
    install: (rid) => builtin("menu:set_as_app_menu", { rid }).then(nothing),
    setEnabled: (rid, id, enabled) => builtin("menu:set_enabled", { rid, id, enabled }).then(nothing),
    setChecked: (rid, id, checked) => builtin("menu:set_checked", { rid, id, checked }).then(nothing),
    setText: (rid, id, text) => builtin("menu:set_text", { rid, id, text }).then(nothing),
    close: (rid) => builtin("resources:close", { rid }).then(nothing),
  });

  const bridge = Object.freeze({
    label,
    invoke: (name, payload) => send("invoke", name, payload),
    listen,
    onCloseRequested,
    hide: () => builtin("window:hide").then(nothing),
    show: () => builtin("window:show").then(nothing),
    minimize: () => builtin("window:minimize").then(nothing),
    maximize: () => builtin("window:maximize").then(nothing),
    unmaximize: () => builtin("window:unmaximize").then(nothing),
    isMaximized: () => builtin("window:is_maximized"),
    startDragging: () => builtin("window:start_dragging").then(nothing),
    setTheme: (theme) => builtin("window:set_theme", { theme: theme === undefined ? null : theme }).then(nothing),
    appVersion: () => builtin("app:version"),
    menu,
  });
  Object.defineProperty(window, "__QM_BRIDGE__", { value: bridge, enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, "__QM_DELIVER__", { value: deliver, enumerable: false, configurable: false, writable: false });
})
