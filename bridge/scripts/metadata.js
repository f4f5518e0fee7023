// The labels of the window and the web view that host this document.
Object.defineProperty(window[__HLASIVO_bridge__], 'metadata', {
  value: {
    currentWindow: { label: __HLASIVO_window_label__ },
    currentWebview: { label: __HLASIVO_webview_label__ },
  },
});
