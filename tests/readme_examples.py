#!/usr/bin/env python3
"""Compiles and runs the C examples of README.md, taken from the README
itself so that the two cannot drift apart.

Each ```c block must follow a marker line

    <!-- c-example: NAME compiles -->              compiled, not linked
    <!-- c-example: NAME prints "TEXT" -->          a whole program: built against
                                                    the library, run, its output TEXT

and a ```c block without one fails the test, so no example goes unchecked.

    readme_examples.py README CC WORK_DIR INCLUDE_DIR LIBRARY_DIR [FLAGS]
    readme_examples.py README CC WORK_DIR --pkg-config [FLAGS]

The second form builds as a reader of the README would, with the flags of
`pkg-config --cflags --libs TavoCompress` (PKG_CONFIG_PATH and, to run,
LD_LIBRARY_PATH as the installed package needs them).
"""
import os
import re
import shlex
import subprocess
import sys

MARKER = re.compile(r'<!-- c-example: (\w+) (compiles|prints "([^"]*)") -->')


def examples(readme):
    lines = open(readme, encoding="utf-8").read().split("\n")
    found, problems = [], []
    for i, line in enumerate(lines):
        if line.strip() != "```c":
            continue
        marker = MARKER.fullmatch(lines[i - 1].strip()) if i > 0 else None
        if not marker:
            problems.append(f"line {i + 1}: a C example without a c-example marker")
            continue
        end = lines.index("```", i + 1)
        found.append((marker.group(1), marker.group(3), "\n".join(lines[i + 1:end]) + "\n"))
    return found, problems


def main():
    readme, cc, work = sys.argv[1:4]
    if sys.argv[4] == "--pkg-config":
        package = subprocess.run(["pkg-config", "--cflags", "--libs", "TavoCompress"], capture_output=True,
                                 text=True, check=True).stdout.split()
        compile_flags, link_flags = [f for f in package if not f.startswith(("-L", "-l"))], package
        rest = sys.argv[5:]
    else:
        include, libdir = sys.argv[4:6]
        compile_flags = ["-I", include]
        link_flags = ["-L", libdir, "-lTavoCompress", "-Wl,-rpath," + libdir]
        rest = sys.argv[6:]
    flags = shlex.split(rest[0]) if rest else []
    os.makedirs(work, exist_ok=True)
    found, problems = examples(readme)
    if not found:
        problems.append("no C example found")
    passed = 0
    for name, expected, code in found:
        source = os.path.join(work, name + ".c")
        with open(source, "w", encoding="utf-8") as f:
            f.write(code)
        warnings = ["-std=c99", "-Wall", "-Wextra", "-Werror", *compile_flags]
        if expected is None:
            command = [cc, *warnings, *flags, "-c", source, "-o", os.path.join(work, name + ".o")]
        else:
            program = os.path.join(work, name)
            command = [cc, *warnings, *flags, source, *link_flags, "-o", program]
        built = subprocess.run(command, capture_output=True, text=True)
        if built.returncode != 0:
            problems.append(f"{name}: does not compile:\n{built.stdout}{built.stderr}")
            continue
        if expected is None:
            print(f"{name}: compiles")
            passed += 1
            continue
        ran = subprocess.run([program], capture_output=True, text=True, cwd=work, timeout=120)
        if ran.returncode != 0 or ran.stdout.strip() != expected:
            problems.append(f"{name}: exit {ran.returncode}, printed {ran.stdout!r} {ran.stderr!r}, "
                            f"expected {expected!r}")
            continue
        print(f"{name}: prints {expected!r}")
        passed += 1
    for problem in problems:
        print(problem, file=sys.stderr)
    print(f"{passed} passed, {len(problems)} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
