// Timers count from the moment they are set: a page that draws its content from a timer 800 ms
// after its load has said so long before anything changes, and a wait that watched only changes
// would have taken the blank page for a finished one. An interval counts until its first tick;
// after that its ticks show only through what they change, so a page that polls quietly is not
// held for ever. Finite animations and loading fonts count as change while they run; an endless
// CSS animation (a spinner) does not, since waiting cannot make the picture of it any better. A
// page that keeps asking for animation frames is drawing something that moves (a canvas, say),
// and holds the wait to its limit.
//
// Work queued for when the page is idle counts like an animation frame. Size changes are not
// watched on their own: what changes a page's size without changing its document is a load (an
// image, a style sheet, a font), which the requests and the font status show, or the capture's
// own resizing, which is no work of the page's. The functions the probe needs are taken before
// the page's scripts run, so that a page that replaces them later does not blind it.

#include "browser/settle_probe.h"

namespace rvl::browser {

const char* const kSettleProbe = R"JS((() => {
  const W = globalThis;
  const key = Symbol.for('rvl.settle');
  if (W[key] || typeof W.document === 'undefined') return;
  const doc = W.document;
  const clock = W.performance.now.bind(W.performance);
  const animations = Document.prototype.getAnimations;
  let last = clock();
  const touch = () => { last = clock(); };
  const timers = new Map();
  const frames = new Set();
  const idle = new Set();
  const timer = (set) => function (fn, ms, ...args) {
    if (typeof fn !== 'function') return set.call(W, fn, ms, ...args);
    const id = set.call(W, function (...a) { timers.delete(id); return fn.apply(this, a); }, ms, ...args);
    timers.set(id, clock() + Math.max(0, Number(ms) || 0));
    return id;
  };
  const clear = (orig) => function (id) { timers.delete(id); return orig.call(W, id); };
  const raf = W.requestAnimationFrame, caf = W.cancelAnimationFrame;
  W.setTimeout = timer(W.setTimeout);
  W.setInterval = timer(W.setInterval);
  W.clearTimeout = clear(W.clearTimeout);
  W.clearInterval = clear(W.clearInterval);
  if (raf && caf) {
    W.requestAnimationFrame = function (fn) {
      if (typeof fn !== 'function') return raf.call(W, fn);
      const id = raf.call(W, function (t) { frames.delete(id); return fn.call(this, t); });
      frames.add(id);
      return id;
    };
    W.cancelAnimationFrame = function (id) { frames.delete(id); return caf.call(W, id); };
  }
  const ric = W.requestIdleCallback, cic = W.cancelIdleCallback;
  if (ric && cic) {
    W.requestIdleCallback = function (fn, options) {
      if (typeof fn !== 'function') return ric.call(W, fn, options);
      const id = ric.call(W, function (deadline) { idle.delete(id); return fn.call(this, deadline); }, options);
      idle.add(id);
      return id;
    };
    W.cancelIdleCallback = function (id) { idle.delete(id); return cic.call(W, id); };
  }
  new MutationObserver(touch).observe(doc, {subtree: true, childList: true, attributes: true, characterData: true});
  Object.defineProperty(W, key, {value: () => {
    const moving = animations.call(doc).some((a) => a.playState === 'running' &&
        Number.isFinite(a.effect ? a.effect.getComputedTiming().endTime : Infinity));
    if (moving || doc.fonts.status === 'loading') touch();
    const now = clock();
    let next = -1;
    for (const at of timers.values()) {
      const left = Math.max(0, at - now);
      if (next < 0 || left < next) next = left;
    }
    return {still: now - last, timer: next, frames: frames.size + idle.size};
  }});
})())JS";

const char* const kSettleRead =
    "(() => { const read = globalThis[Symbol.for('rvl.settle')]; return read ? read() : null; })()";

}  // namespace rvl::browser
