"""Reads include-what-you-use's output and keeps, per file, the system headers
it should add: C and C++ library headers and POSIX ones, the kind a package
upgrade can stop bringing in by accident. With --apply, adds each one to the
file's block of headers of its kind and lets clang-format sort the block."""
import argparse
import os
import re
import subprocess
import sys

# Headers iwyu names but no file should include: the library's private parts
# and what the test and window libraries' own headers are the documented way to.
# nlohmann, CLI11 and dtl are included through their one public header each;
# the compiler's intrinsics through <immintrin.h>; <features.h> and <syscall.h>
# are glibc's internals of headers a file includes by their public names.
SKIP = re.compile(
    r"^(bits|ext|asm|asm-generic|linux|gtest|gmock|nlohmann|CLI|dtl|Qt[A-Za-z]*)/"
    r"|^(Q[A-Za-z]*|q[a-z0-9_]*\.h|[a-z]+intrin\.h|features\.h|syscall\.h)$")
# The C++ names of the headers that declare the standard's types (size_t,
# uint64_t), which the sources use as the C++ library declares them.
CXX_NAME = {"stddef.h": "cstddef", "stdint.h": "cstdint"}
# Uses that come from inside GoogleTest's macros, not from the file's own code.
MACRO_ONLY = {"type_traits": ("remove_reference", "remove_const", "decay", "enable_if")}

ADD_HEAD = re.compile(r"^(.*) should add these lines:$")
LINE = re.compile(r"^#include <([^>]+)>\s*(?://\s*for (.*))?$")


def parse(stream):
    found = {}
    current = None
    for raw in stream:
        line = raw.rstrip("\n")
        m = ADD_HEAD.match(line)
        if m:
            current = m.group(1)
            continue
        if current is None:
            continue
        if not line.strip():
            current = None
            continue
        m = LINE.match(line)
        if not m:
            continue
        header, uses = m.group(1), m.group(2) or ""
        header = CXX_NAME.get(header, header)
        if SKIP.match(header):
            continue
        words = [w.strip() for w in uses.split(",") if w.strip()]
        noise = MACRO_ONLY.get(header)
        if noise and words and all(w.startswith(noise) for w in words):
            continue
        if header not in [h for h, _ in found.get(current, [])]:
            found.setdefault(current, []).append((header, uses))
    return found


def add(path, headers):
    with open(path, encoding="utf-8") as f:
        lines = f.readlines()
    includes = [i for i, l in enumerate(lines) if l.startswith("#include <")]
    for header in headers:
        if f"#include <{header}>\n" in lines:
            continue
        c_header = header.endswith(".h")
        same_kind = [i for i in includes if lines[i].strip().endswith(".h>") == c_header]
        if same_kind:
            at = same_kind[-1] + 1
            text = f"#include <{header}>\n"
        elif includes:
            at = includes[-1] + 1
            text = f"\n#include <{header}>\n"
        else:
            project = [i for i, l in enumerate(lines) if l.startswith('#include "')]
            at = project[0] if project else 0
            text = f"#include <{header}>\n\n"
        lines.insert(at, text)
        includes = [i for i, l in enumerate(lines) if l.startswith("#include <")]
    with open(path, "w", encoding="utf-8") as f:
        f.writelines(lines)
    subprocess.run(["clang-format", "-i", path], check=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--apply", action="store_true")
    args = ap.parse_args()
    found = parse(sys.stdin)
    root = os.path.realpath(args.root) + os.sep
    count = 0
    for path in sorted(found):
        if not os.path.realpath(path).startswith(root) or "/build" in path[len(root) - 1 :]:
            continue
        rel = os.path.relpath(path, args.root)
        for header, uses in found[path]:
            print(f"{rel}: <{header}>  ({uses})")
            count += 1
        if args.apply:
            add(path, [h for h, _ in found[path]])
    print(f"{count} missing system headers" + (" added" if args.apply and count else ""))


if __name__ == "__main__":
    main()
