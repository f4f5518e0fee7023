// Start-up pieces of the command families: path constants, the event internals object and
// drag regions for the frameless window.
(function () {
  const bridge = window[__HLASIVO_bridge__];

  bridge.plugins.path = { sep: __HLASIVO_path_sep__, delimiter: __HLASIVO_path_delimiter__ };

  Object.defineProperty(window, __HLASIVO_event_internals__, {
    value: {
      unregisterListener: function (event, eventId) {
        const store = window['__internal_unstable_listeners_object_id__'];
        const listeners = store && store[event];
        const listener = listeners && listeners[eventId];
        if (listener) bridge.unregisterCallback(listener.handlerId);
      },
    },
    writable: false,
    enumerable: false,
    configurable: false,
  });

  const dragAttribute = __HLASIVO_drag_attribute__;
  const clickableTags = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'];
  const clickableRoles = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'];

  function isClickable(element) {
    if (clickableTags.indexOf(element.tagName) !== -1) return true;
    if (element.hasAttribute('contenteditable') && element.getAttribute('contenteditable') !== 'false') return true;
    if (element.hasAttribute('tabindex') && element.getAttribute('tabindex') !== '-1') return true;
    const role = element.getAttribute('role');
    return role !== null && clickableRoles.indexOf(role) !== -1;
  }

  function isDragRegion(event) {
    const path = event.composedPath();
    for (let i = 0; i < path.length; i++) {
      const element = path[i];
      if (!(element instanceof HTMLElement)) continue;
      const marked = element.hasAttribute(dragAttribute);
      if (!marked) {
        if (isClickable(element)) return false;
        continue;
      }
      const value = element.getAttribute(dragAttribute);
      if (value === 'false') return false;
      if (value === 'deep') return true;
      if (value === '' || value === 'true') return element === event.target;
    }
    return false;
  }

  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
    if (!isDragRegion(event)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    bridge.invoke(event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging');
  });
})();
