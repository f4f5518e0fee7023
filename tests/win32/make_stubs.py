#!/usr/bin/env python3
# Writes standin_stubs.h from the WebView2 SDK's header (run by hand when the pinned SDK changes):
#   make_stubs.py WebView2.h INTERFACE... > standin_stubs.h && clang-format -i standin_stubs.h
import re, sys
hdr = open(sys.argv[1]).read()
# C++ interface bodies: MIDL_INTERFACE("uuid")\n Name : public Base { public: ... };
bodies = {}
for m in re.finditer(r'MIDL_INTERFACE\("[^"]+"\)\s*\n\s*(\w+)\s*:\s*public\s+(\w+)\s*\{(.*?)\n    \};', hdr, re.S):
    bodies[m.group(1)] = (m.group(2), m.group(3))
def methods(name):
    out = []
    while name in bodies:
        base, body = bodies[name]
        ms = re.findall(r'virtual\s+(?:/\*.*?\*/\s*)?HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0;', body, re.S)
        out = [(n, re.sub(r'/\*.*?\*/', '', p, flags=re.S)) for n, p in ms] + out
        name = base
    return out
names = sys.argv[2:]
print("// Generated from the WebView2 SDK's WebView2.h (tests/win32/make_stubs.py): every method of the")
print("// interfaces the stand-in engine implements, answering E_NOTIMPL; the stand-in overrides what it")
print("// serves. The vtable order is the SDK's own, since each stub derives from the SDK's interface.")
print("#pragma once\n\n#include <WebView2.h>\n\n#pragma GCC diagnostic push\n#pragma GCC diagnostic ignored \"-Wunused-parameter\"\n\nnamespace hlasivo::standin {\n")
for n in names:
    print(f"struct {n}Stub : public {n} {{")
    for mname, params in methods(n):
        p = ' '.join(params.split())
        print(f"  HRESULT STDMETHODCALLTYPE {mname}({p}) override {{ return E_NOTIMPL; }}")
    print("};\n")
print("}  // namespace hlasivo::standin\n\n#pragma GCC diagnostic pop")
