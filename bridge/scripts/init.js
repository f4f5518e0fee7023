// Runs first in every document: the shell-environment flag and the bridge object.
(function () {
  Object.defineProperty(window, __HLASIVO_env_flag__, {
    value: true,
    writable: false,
    enumerable: false,
    configurable: false,
  });
  if (!window[__HLASIVO_bridge__]) {
    window[__HLASIVO_bridge__] = { plugins: {} };
  }
})();
