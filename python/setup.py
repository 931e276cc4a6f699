"""Builds tavocompress._tavo from the library's own sources.

The list of sources is the one the top-level CMakeLists.txt gives the
library, read from there so that the package and the C library cannot
drift apart.  The sources are compiled with the library's own flags
(C++17, no exceptions, no RTTI) and hidden visibility, so that nothing
but the module's init function leaves the extension.
"""
import os
import re
import sys

from setuptools import Extension, setup

HERE = os.path.dirname(os.path.abspath(__file__))
# The project tree; TAVO_SOURCE_DIR points elsewhere when this folder was
# copied out of it.
ROOT = os.path.abspath(os.environ.get("TAVO_SOURCE_DIR", os.path.join(HERE, os.pardir)))


def relative(path):
    # setuptools takes only paths relative to this folder, "/"-separated.
    return os.path.relpath(path, HERE).replace(os.sep, "/")


def read_cmake():
    path = os.path.join(ROOT, "CMakeLists.txt")
    if not os.path.exists(os.path.join(ROOT, "include", "tavo", "stream.h")):
        sys.exit(f"tavocompress: no TavoCompress sources at {ROOT}; "
                 "build from the project tree or set TAVO_SOURCE_DIR")
    with open(path, encoding="utf-8") as f:
        return f.read()


def cmake_words(text):
    text = re.sub(r"#[^\n]*", "", text)
    return text.split()


def library_sources(cmake):
    found = re.search(r"set\(\s*TAVO_SOURCES\b(.*?)\)", cmake, re.S)
    platform = re.search(
        r"if\(\s*WIN32\s*\)\s*list\(\s*APPEND\s+TAVO_SOURCES\b(.*?)\)\s*"
        r"else\(\s*\)\s*list\(\s*APPEND\s+TAVO_SOURCES\b(.*?)\)\s*endif\(\s*\)", cmake, re.S)
    if not found or not platform:
        sys.exit("tavocompress: CMakeLists.txt no longer lists TAVO_SOURCES as this build expects")
    words = cmake_words(found.group(1))
    words += cmake_words(platform.group(1 if sys.platform == "win32" else 2))
    return [relative(os.path.join(ROOT, w)) for w in words]


def library_version(cmake):
    found = re.search(r"project\(\s*TavoCompress\s+VERSION\s+([0-9.]+)", cmake)
    if not found:
        sys.exit("tavocompress: no project version in CMakeLists.txt")
    return found.group(1)


def check_wheel_builder():
    # pip builds a wheel even to install; setuptools before 70.1 has no
    # bdist_wheel of its own and says only "invalid command".
    if not {"bdist_wheel", "dist_info", "editable_wheel"} & set(sys.argv[1:]):
        return
    try:
        import setuptools.command.bdist_wheel  # noqa: F401  (setuptools 70.1 and later)
        return
    except ImportError:
        pass
    try:
        import wheel  # noqa: F401
    except ImportError:
        sys.exit("tavocompress: building a wheel with this setuptools needs the package 'wheel' "
                 "(Debian: apt-get install python3-wheel; in a virtual environment: "
                 "pip install wheel, or make it with --system-site-packages), or let pip "
                 "build in isolation (leave out --no-build-isolation) where it reaches a "
                 "package index")


check_wheel_builder()
cmake = read_cmake()
version = library_version(cmake)
binding = ["extension/" + name for name in (
    "binding_support.cpp", "one_shot_functions.cpp", "compressor_type.cpp",
    "decompressor_type.cpp", "checksum_type.cpp", "tavo_module.cpp")]

extension = Extension(
    "tavocompress._tavo",
    sources=binding + library_sources(cmake),
    include_dirs=[relative(ROOT), relative(os.path.join(ROOT, "include"))],
    define_macros=[("TAVO_PACKAGE_VERSION", f'"{version}"')],
    language="c++",
    extra_compile_args=["-std=c++17", "-O3", "-Wall", "-Wextra", "-fno-exceptions", "-fno-rtti",
                        "-fvisibility=hidden", "-fvisibility-inlines-hidden", "-pthread"],
    extra_link_args=["-pthread"],
    depends=["extension/binding_support.h"],
)

setup(version=version, ext_modules=[extension])
