// TavoCompress.dll seen from outside, the way a Windows program meets it:
// loaded with LoadLibrary, its five functions found by name and by ordinal,
// called through the C calling convention on real file handles and on
// threads that the library did or did not see start, its push-mode
// functions found by name, and unloaded again.
//
// Its own small harness: each case runs its checks, a case with a failed
// check fails, and the closing line says "N passed, M failed".  The exit
// status is nonzero when any case failed.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <tavo/compress_api.h>
#include <tavo/stream.h>
#include "api/thread_state.h"
#include "tests/support/stream_harness.h"

namespace {

using tavo_test::Bytes;
using tavo_test::BytesOf;
using tavo_test::Pipe;

// ---------------------------------------------------------------- harness

int caseFailures;

// Counts a failed check and prints it without ending the case, so one run shows further failures
// of the same case too. The line is a parameter because loops over tables pass a row's name as
// what and give __LINE__ themselves. The counter is a plain int, so checks belong on the main
// thread; workers collect their failures in Worker instead.
void Check(bool ok, const char *what, int line) {
    if (ok) return;
    ++caseFailures;
    std::printf("    line %d: %s\n", line, what);
}

// Both sides arrive as long long, so int32_t results, DWORDs and size_t counts can be compared
// without sign warnings and printed with one format.
void CheckEqual(long long actual, long long expected, const char *what, int line) {
    if (actual == expected) return;
    ++caseFailures;
    std::printf("    line %d: %s is %lld, expected %lld\n", line, what, actual, expected);
}

// The text of the condition itself becomes the message.
#define CHECK(condition) Check((condition), #condition, __LINE__)
// Each argument is evaluated once, since its second use is only as text. That matters where the
// argument is a call with effects, such as creating a compressor or running an extraction.
#define CHECK_EQ(actual, expected) \
    CheckEqual(static_cast<long long>(actual), static_cast<long long>(expected), #actual, __LINE__)
// Byte strings have no conversion to long long, so they go through Check, which names the two
// expressions but does not print the contents.
#define CHECK_BYTES(actual, expected) Check((actual) == (expected), #actual " == " #expected, __LINE__)

// --------------------------------------------------------------- the DLL

using GetVersionFunction = void(TAVO_CALL *)(int32_t *, int32_t *);
using PipeFunction = int32_t(TAVO_CALL *)(ReadCallback, WriteCallback, void *);
using FileFunction = int32_t(TAVO_CALL *)(TavoHandle, TavoHandle, uint32_t, ProgressCallback);

// The module and the addresses found in it. The pointers hold only while the module stays loaded,
// which is why unloading is followed by clearing the whole struct.
struct Library {
    HMODULE module = nullptr;
    GetVersionFunction getVersion = nullptr;
    PipeFunction pipeCompress = nullptr;
    PipeFunction pipeExtract = nullptr;
    FileFunction compress = nullptr;
    FileFunction extract = nullptr;
};

// The copy that the cases share. main fills it before the first case, and the early thread and the
// nested callbacks read it from here; FreeLibraryAndLoadAgain empties it, so a case that calls
// through it must run before that one.
Library dll;

// An export whose ordinal is fixed, for programs that link by number instead of by name.
struct ExportName {
    const char *name;
    WORD ordinal;
};
// Used twice: to compare lookup by name with lookup by ordinal, and to recognise the five in the
// export directory. The directory check counts them as a literal 5, so a new row here needs that
// number changed too.
const ExportName EXPORTS[] = {
    {"GetCompressorVersion", 1}, {"PipeCompress", 2}, {"PipeExtract", 3}, {"Compress", 4}, {"Extract", 5},
};
// The push-mode interface, exported by name after the five.
const char *const STREAM_EXPORTS[] = {
    "tavo_result_message",  "tavo_compressor_create", "tavo_compressor_free", "tavo_compressor_reset",
    "tavo_compress_stream", "tavo_compress_bound",    "tavo_compress",          "tavo_extractor_create",
    "tavo_extractor_free",  "tavo_extractor_reset",   "tavo_extract_stream",    "tavo_extract",
    "tavo_is_error", "tavo_compressor_set_threads", "tavo_compressor_stop_reason", "tavo_extractor_stop_reason",
    "tavo_processor_count",
    // The checked files of tavo/file.h.
    "tavo_file_options_init", "tavo_file_writer_create", "tavo_file_writer_free", "tavo_file_writer_reset",
    "tavo_file_write", "tavo_file_reader_create", "tavo_file_reader_free", "tavo_file_reader_reset", "tavo_file_reader_room",
    "tavo_file_read", "tavo_file_reader_member", "tavo_file_bound", "tavo_file_compress", "tavo_file_extract",
    "tavo_file_list_from_trailer", "tavo_file_list",
};

// Gives an address from GetProcAddress its real type. The step through uintptr_t avoids a direct
// cast between unlike function pointer types, which some compilers warn about. A missing export
// comes out as a null pointer, so callers test the result before calling.
template <typename Function>
Function FunctionAt(FARPROC address) {
    return reinterpret_cast<Function>(reinterpret_cast<uintptr_t>(address));
}

// Builds the path from the directory of the running program, so the DLL beside the test is loaded
// whatever the current directory is. The last separator is kept: in C:\t\x.exe it is at index 4,
// the first 5 characters stay, and the result is C:\t\TavoCompress.dll. The last argument of
// substr is a count, hence the + 1.
std::string LibraryPath() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of("\\/") + 1) + "TavoCompress.dll";
}

// Returns false in two different situations: the load failed, and module is null, or the load
// worked but one of the five names is missing, and module stays set and loaded. Callers that need
// to tell these apart look at module.
bool LoadTavo(Library *library) {
    library->module = LoadLibraryA(LibraryPath().c_str());
    if (!library->module) return false;
    library->getVersion = FunctionAt<GetVersionFunction>(GetProcAddress(library->module, "GetCompressorVersion"));
    library->pipeCompress = FunctionAt<PipeFunction>(GetProcAddress(library->module, "PipeCompress"));
    library->pipeExtract = FunctionAt<PipeFunction>(GetProcAddress(library->module, "PipeExtract"));
    library->compress = FunctionAt<FileFunction>(GetProcAddress(library->module, "Compress"));
    library->extract = FunctionAt<FileFunction>(GetProcAddress(library->module, "Extract"));
    return library->getVersion && library->pipeCompress && library->pipeExtract && library->compress &&
           library->extract;
}

// ------------------------------------------------------------ test data

const Bytes ABC_STREAM = {0x00, 0x06, 0xC2, 0x88, 0x19, 0x0B, 0xF8, 0x07};
// The two header bytes followed by the end marker 0xFF01, low byte first. PipeCompress produces
// this for empty input, yet both extract functions answer these 4 bytes with RESULT_SHORT_INPUT;
// one more byte after them is enough to have them decoded to nothing.
const Bytes EMPTY_STREAM = {0x00, 0x06, 0x01, 0xFF};

// A stream of nothing but binary literals: flag 0 and eight plain bits per
// byte, then the end marker, all least significant bit first.  Extraction
// tests that must not depend on the compressor use it.
Bytes LiteralStream(const Bytes &bytes) {
    // The header: literal mode 0 and dictionary code 6. The length of the result follows from the
    // input: n bytes take 9n + 16 bits after the header, so 352 bytes give 3184 bits, which is 398
    // bytes, and with the header 400.
    Bytes out = {0x00, 0x06};
    uint32_t pending = 0;
    int pendingBits = 0;
    // New bits go in above those still waiting, and full bytes leave from the low end. At most 7
    // bits wait between calls and at most 16 are added, so 23 bits are the most that pending has
    // to hold.
    auto put = [&](uint32_t value, int bits) {
        pending |= value << pendingBits;
        pendingBits += bits;
        for (; pendingBits >= 8; pendingBits -= 8) {
            out.push_back(static_cast<uint8_t>(pending));
            pending >>= 8;
        }
    };
    for (uint8_t b : bytes) {
        // For the letter a, 0x61, the flag takes bit 0 and the byte moves up by one: 0x61 << 1 is
        // 0xC2, the third byte of ABC_STREAM. The ninth bit waits in pending, so b is shifted by 2
        // and c by 3.
        put(0, 1);
        put(b, 8);
    }
    // Sent low bit first, the marker begins with a 1, where a literal begins with its flag 0.
    // After abc three bits are waiting, so the marker is spread over the bytes 0x0B, 0xF8 and
    // 0x07.
    put(0xFF01, 16);
    // The last byte is filled up with zero bits. When the input length is a multiple of 8,
    // including 0, the bits come out even and there is nothing left to write.
    if (pendingBits) out.push_back(static_cast<uint8_t>(pending));
    return out;
}

// Words with stray bytes between them: the compressor finds matches of many
// lengths and distances, and literals of every value.
Bytes SampleData(uint32_t seed, size_t size) {
    // The result depends on seed and size alone, so a case can call this again with the same
    // arguments to get the expected bytes instead of keeping a copy.
    static const char *const words[] = {"tavo ", "compress ", "window ", "the ", "match ",
                                        "literal\n", "0123456789", "\t\t"};
    Bytes out;
    uint32_t x = seed * 2654435761u + 12345u;
    while (out.size() < size) {
        x = x * 1664525u + 1013904223u;
        // The top four bits choose the kind: 4 of their 16 values, a quarter, give a stray byte
        // taken from bits 16 to 23, the others a word picked by bits 20 to 22. The choice and the
        // content use different bits of x, so stray bytes are not limited to part of the range.
        if ((x >> 28) < 4) {
            out.push_back(static_cast<uint8_t>(x >> 16));
        } else {
            const char *word = words[(x >> 20) & 7];
            out.insert(out.end(), word, word + std::strlen(word));
        }
    }
    // The last word may run past the requested size, by up to 9 bytes when the ten digits are
    // added with one byte missing, so the excess is cut off.
    out.resize(size);
    return out;
}

// The first argument is taken by value and becomes the result, so the caller's bytes stay as they
// were.
Bytes Concat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The range is not checked: from + count must not go past the end of bytes.
Bytes Slice(const Bytes &bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<ptrdiff_t>(from),
                 bytes.begin() + static_cast<ptrdiff_t>(from + count));
}

// The outcome of one pipe operation. writes counts the calls of the write callback, which shows
// how the output was divided and not just what it was.
struct PipeOutcome {
    int32_t result;
    Bytes output;
    size_t writes;
};

// Runs one operation from memory to memory. The Pipe is local and its address travels as the
// callback parameter, so runs on several threads, or inside a callback of another run, each have a
// source and a sink of their own. The output is returned for a failed operation as well, because
// some cases check what was written before the error.
PipeOutcome RunPipe(PipeFunction operation, const Bytes &input, std::vector<uint32_t> pieces = {}) {
    Pipe pipe(input, std::move(pieces));
    int32_t result = operation(Pipe::Read, Pipe::Write, &pipe);
    return {result, pipe.sink.data, pipe.sink.writes.size()};
}

// ---------------------------------------------------------------- files

class Handle {
public:
    // Takes over the handle and closes it at the end of the scope.
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        // CreateFile reports failure as INVALID_HANDLE_VALUE, while other calls use null; both
        // count as no handle here and are not closed.
        if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr) CloseHandle(handle_);
    }
    // A copy would close the same handle a second time, by when its number could belong to another
    // object.
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

private:
    HANDLE handle_;
};

// Moving by zero bytes from the current position leaves the file pointer where it is and reports
// its offset.
uint64_t Position(HANDLE file) {
    LARGE_INTEGER zero{}, position{};
    SetFilePointerEx(file, zero, &position, FILE_CURRENT);
    return static_cast<uint64_t>(position.QuadPart);
}

// Sets the position from the beginning of the file; the file operations of the library start from
// wherever the handle stands.
void Seek(HANDLE file, uint64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    SetFilePointerEx(file, to, nullptr, FILE_BEGIN);
}

// A file in the temporary directory, removed again when it goes out of scope.
class TempFile {
public:
    // The file exists from here on, even for empty contents. Its handle is local to the
    // constructor and shares nothing, so Open works only because that handle is closed when the
    // constructor returns.
    explicit TempFile(const Bytes &contents = {}) {
        static volatile LONG counter;
        char dir[MAX_PATH];
        GetTempPathA(MAX_PATH, dir);
        char name[MAX_PATH + 64];
        // The process id keeps test programs running side by side apart, and the counter the files
        // within one. The counter is raised atomically because worker threads create temporary
        // files at the same time through RunFile.
        std::snprintf(name, sizeof name, "%stavo_test_%lu_%ld.bin", dir,
                      static_cast<unsigned long>(GetCurrentProcessId()),
                      static_cast<long>(InterlockedIncrement(&counter)));
        path_ = name;
        Handle file(CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
        DWORD written = 0;
        if (!contents.empty())
            WriteFile(file.get(), contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
    }
    // Handles from Open do not share deletion, so the file cannot be deleted while one is still
    // open. Declare a Handle after its TempFile, or in an inner block, so that it is closed first.
    ~TempFile() { DeleteFileA(path_.c_str()); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    // Each call gives a new handle with its own position at 0, and the caller must close it,
    // usually by putting it in a Handle. Reading and writing are shared so that the file can be
    // open more than once.
    HANDLE Open(DWORD access) const {
        return CreateFileA(path_.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    // Reads through a handle of its own from the start, so the position of other handles on the
    // file does not matter. A successful read of 0 bytes marks the end.
    Bytes Contents() const {
        Handle file(Open(GENERIC_READ));
        Bytes out;
        uint8_t buffer[65536];
        DWORD got = 0;
        while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
            out.insert(out.end(), buffer, buffer + got);
        return out;
    }

private:
    std::string path_;
};

// The outcome of one file operation. sourcePosition is where the operation left the source handle,
// which shows how much of the input it took.
struct FileOutcome {
    int32_t result;
    Bytes output;
    uint64_t sourcePosition;
};

// Runs Compress or Extract on real files: input is written to one temporary file, the source
// handle is moved to start, and the result is read back from another. size is passed on unchanged,
// so it may be more or less than what the file holds.
FileOutcome RunFile(FileFunction operation, const Bytes &input, uint32_t size, ProgressCallback progress = nullptr,
                    uint64_t start = 0) {
    TempFile in(input), out;
    FileOutcome outcome{};
    {
        Handle source(in.Open(GENERIC_READ)), destination(out.Open(GENERIC_WRITE));
        Seek(source.get(), start);
        outcome.result = operation(source.get(), destination.get(), size, progress);
        // Has to be asked before the block ends, since the position is lost when the handle
        // closes. The block also closes the destination before the output is read and before the
        // files are deleted.
        outcome.sourcePosition = Position(source.get());
    }
    outcome.output = out.Contents();
    return outcome;
}

// The progress callback has no parameter of its own: it reports to this log,
// which only the main thread uses.
struct ProgressLog {
    // One entry for each call, in order: the first argument goes into done and the third into
    // totals.
    std::vector<int32_t> done;
    std::vector<int32_t> totals;
    bool secondAlwaysZero = true;
    // Counted from 0; the default is an index that is not reached, so nothing is cancelled.
    size_t cancelOnCall = SIZE_MAX;  // index of the call that returns 0
    void (*onCall)(size_t call) = nullptr;
};
// Shared by the cases, so each one assigns {} before its run; otherwise it would also see the
// calls, the cancel index and the hook of an earlier case.
ProgressLog progressLog;

// Records the call and answers 1 to go on, or 0 at the chosen index to cancel. The index is the
// number of entries before this one is added, so the first call is 0.
int32_t TAVO_CALL RecordProgress(int32_t done, int32_t zero, int32_t total) {
    size_t call = progressLog.done.size();
    progressLog.done.push_back(done);
    progressLog.totals.push_back(total);
    if (zero != 0) progressLog.secondAlwaysZero = false;
    // Runs after the entry is stored and before the answer is given, so the operation that is
    // reporting is still in progress while the hook works.
    if (progressLog.onCall) progressLog.onCall(call);
    return call == progressLog.cancelOnCall ? 0 : 1;
}

// ----------------------------------------------------------------- heap

// Bytes in use on the process heap, where the library keeps its records.
size_t ProcessHeapInUse() {
    // Adds up the blocks in use by walking the heap. An entry set to zero tells HeapWalk to begin
    // at the first block, and the lock keeps other threads from changing the heap during the walk.
    // The function itself allocates nothing, so measuring does not alter the figure.
    HANDLE heap = GetProcessHeap();
    PROCESS_HEAP_ENTRY entry{};
    size_t total = 0;
    HeapLock(heap);
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    HeapUnlock(heap);
    return total;
}

// Taken from the library's own header, so the heap checks follow the record when its size changes.
// The tolerance is a quarter of this: small unrelated allocations pass, a single lost record does
// not.
constexpr size_t RECORD_SIZE = sizeof(tavo::ThreadRecord);
// Heap use that is back within this of where it was has lost no record.
constexpr size_t HEAP_SLACK = RECORD_SIZE / 4;

// ---------------------------------------------------------------- cases

void ExportsByNameAndOrdinal() {
    // Both lookups must give the same address. Comparing the addresses catches an ordinal that was
    // moved to another function, which a test for null would miss.
    for (const ExportName &e : EXPORTS) {
        FARPROC byName = GetProcAddress(dll.module, e.name);
        // An ordinal is passed in the low word of the name pointer, and GetProcAddress takes such
        // a small value as a number, not as a string.
        FARPROC byOrdinal = GetProcAddress(dll.module, MAKEINTRESOURCEA(e.ordinal));
        Check(byName != nullptr, e.name, __LINE__);
        Check(byName == byOrdinal, e.name, __LINE__);
    }
    CHECK(GetProcAddress(dll.module, "DllMain") == nullptr);
    for (const char *name : STREAM_EXPORTS) Check(GetProcAddress(dll.module, name) != nullptr, name, __LINE__);

    // The export directory itself: the five functions from ordinal 1, then
    // the stream interface's by name, and nothing else.
    auto *base = reinterpret_cast<const uint8_t *>(dll.module);
    // A module handle is the address where the image is mapped, and the positions inside its
    // headers are offsets from that address. That is why base is added to each value read from the
    // tables below.
    auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    // The headers of the program's own width: a 64-bit process loads only a
    // 64-bit DLL, whose optional header is the wider PE32+ form.
    auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &table = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    auto *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + table.VirtualAddress);
    const DWORD count = 5 + sizeof STREAM_EXPORTS / sizeof STREAM_EXPORTS[0];
    CHECK_EQ(exports->Base, 1);
    // As many functions as names, counted from base 1, leaves no room for an export without a name
    // or for a gap in the numbering.
    CHECK_EQ(exports->NumberOfFunctions, count);
    CHECK_EQ(exports->NumberOfNames, count);
    // The first ordinal after the last one must find nothing.
    CHECK(GetProcAddress(dll.module, MAKEINTRESOURCEA(count + 1)) == nullptr);
    CHECK(std::strcmp(reinterpret_cast<const char *>(base + exports->Name), "TavoCompress.dll") == 0);
    // Two parallel tables: entry i of one is a name and entry i of the other belongs to that same
    // name. The names are kept in sorted order for lookup, so i itself says nothing about the
    // ordinal.
    auto *names = reinterpret_cast<const DWORD *>(base + exports->AddressOfNames);
    auto *ordinals = reinterpret_cast<const WORD *>(base + exports->AddressOfNameOrdinals);
    // The second limit ends the walk at the expected number if the DLL should export more names;
    // the count has then already been reported as wrong above.
    for (DWORD i = 0; i < exports->NumberOfNames && i < count; ++i) {
        const char *name = reinterpret_cast<const char *>(base + names[i]);
        // Ordinals start at 1, so 0 can stand for a name that is not one of the five.
        WORD expected = 0;
        for (const ExportName &e : EXPORTS)
            if (std::strcmp(e.name, name) == 0) expected = e.ordinal;
        if (expected != 0) {
            // The table holds the ordinal without the base. Compress, ordinal 4, is stored as 3,
            // and adding the base of 1 gives 4 again.
            CheckEqual(ordinals[i] + exports->Base, expected, name, __LINE__);
            continue;
        }
        bool stream = false;
        for (const char *s : STREAM_EXPORTS) stream = stream || std::strcmp(s, name) == 0;
        Check(stream, name, __LINE__);
        // The ordinals of the stream functions are free to change, but they must stay behind the
        // five that are fixed.
        Check(ordinals[i] + exports->Base > 5, name, __LINE__);
    }
}

#if defined(__i386__)
// Calls a function with four arguments and removes them as a C caller does;
// false when the stack pointer does not come back where it was, which is
// what a function that removes its own arguments (stdcall) would cause.
bool CallAsCdecl(FARPROC function, const uint32_t (&arguments)[4], uint32_t *result) {
    // Function and arguments sit in one block so that the assembly needs a single register to
    // reach them: the function at offset 0 and the arguments at 4, 8, 12 and 16. The order of the
    // members must match those offsets.
    struct {
        FARPROC function;
        uint32_t arguments[4];
    } call = {function, {arguments[0], arguments[1], arguments[2], arguments[3]}};
    uint32_t before, after, eax;
    // The arguments are pushed last to first, as C does, and 16 bytes are removed after the call.
    // A function that had removed them itself would leave esp 16 too high. The operands must be
    // registers, because the pushes move the stack pointer and would shift operands addressed
    // through it. The & keeps before out of the register of call, which is still read after before
    // is written.
    __asm__ volatile(
        "movl %%esp, %[before]\n\t"
        "pushl 16(%[call])\n\t"
        "pushl 12(%[call])\n\t"
        "pushl 8(%[call])\n\t"
        "pushl 4(%[call])\n\t"
        "call *(%[call])\n\t"
        "addl $16, %%esp\n\t"
        "movl %%esp, %[after]\n\t"
        : [before] "=&r"(before), [after] "=r"(after), "=a"(eax)
        : [call] "r"(&call)
        : "ecx", "edx", "memory", "cc");
    *result = eax;
    return before == after;
}

// Calls the five functions with raw argument words. The four operations get zeros, which they
// refuse at once, so no file or callback is needed. GetCompressorVersion takes two arguments and
// ignores the two extra words, which the caller removes.
void ExportsLeaveArgumentsToTheCaller() {
    int32_t major = -1, minor = -1;
    struct Row {
        const char *name;
        uint32_t arguments[4];
        uint32_t result;  // where the function has one
    };
    const Row rows[] = {
        {"GetCompressorVersion",
         {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&major)),
          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&minor)), 0, 0},
         0},
        {"PipeCompress", {0, 0, 0, 0}, RESULT_NO_CALLBACK},
        {"PipeExtract", {0, 0, 0, 0}, RESULT_NO_CALLBACK},
        {"Compress", {0, 0, 0, 0}, RESULT_NO_UNCOMPRESSED_FILE},
        {"Extract", {0, 0, 0, 0}, RESULT_NO_UNCOMPRESSED_FILE},
    };
    for (const Row &row : rows) {
        uint32_t result = 0;
        Check(CallAsCdecl(GetProcAddress(dll.module, row.name), row.arguments, &result), row.name, __LINE__);
        // GetCompressorVersion returns nothing, so whatever eax holds after it has no meaning and
        // is not compared.
        if (std::strcmp(row.name, "GetCompressorVersion") != 0) CheckEqual(result, row.result, row.name, __LINE__);
    }
    CHECK_EQ(major, 1);
    CHECK_EQ(minor, 0);
}
#endif

// Starting from -1 shows an output that was left unwritten, which a start of 0 would hide for the
// minor number.
void VersionIsOneZero() {
    int32_t major = -1, minor = -1;
    dll.getVersion(&major, &minor);
    CHECK_EQ(major, 1);
    CHECK_EQ(minor, 0);
}

// Compares the compressor's output with bytes written out by hand. A round trip would still pass
// if compressor and extractor shared the same mistake; this would not.
void PipeCompressWorkedStreams() {
    struct Row {
        const char *name;
        Bytes input;
        Bytes stream;
    };
    const Row rows[] = {
        {"abc", BytesOf("abc"), ABC_STREAM},
        {"empty input", {}, EMPTY_STREAM},
    };
    for (const Row &row : rows) {
        PipeOutcome out = RunPipe(dll.pipeCompress, row.input);
        CheckEqual(out.result, RESULT_OK, row.name, __LINE__);
        Check(out.output == row.stream, row.name, __LINE__);
    }
}

void PipeExtractWorkedStreams() {
    // LiteralStream supplies the input of many later cases, so its own output is first checked
    // against the two fixed streams.
    CHECK_BYTES(LiteralStream(BytesOf("abc")), ABC_STREAM);
    CHECK_BYTES(LiteralStream({}), EMPTY_STREAM);
    struct Row {
        const char *name;
        Bytes stream;
        int32_t result;
        Bytes output;
    };
    Bytes badDictionary = ABC_STREAM, badMode = ABC_STREAM;
    badDictionary[1] = 0x07;
    badMode[0] = 0x02;
    // The stream cut by one byte is reported as corrupt, but the three bytes decoded before the
    // cut are still delivered. The two header errors deliver nothing.
    const Row rows[] = {
        {"abc", ABC_STREAM, RESULT_OK, BytesOf("abc")},
        {"empty input", EMPTY_STREAM, RESULT_SHORT_INPUT, {}},
        {"abc without its last byte", Slice(ABC_STREAM, 0, 7), RESULT_CORRUPT, BytesOf("abc")},
        {"dictionary code 7", badDictionary, RESULT_BAD_DICTIONARY, {}},
        {"literal mode 2", badMode, RESULT_BAD_MODE, {}},
    };
    for (const Row &row : rows) {
        PipeOutcome out = RunPipe(dll.pipeExtract, row.stream);
        CheckEqual(out.result, row.result, row.name, __LINE__);
        Check(out.output == row.output, row.name, __LINE__);
    }
    // abc arrives in one final write.
    CHECK_EQ(RunPipe(dll.pipeExtract, ABC_STREAM).writes, 1);
}

void PipeNullCallbacks() {
    // Leaves out one callback at a time. The counts show that the refusal comes before the
    // callback that was given is used.
    for (PipeFunction operation : {dll.pipeCompress, dll.pipeExtract}) {
        Pipe pipe(BytesOf("abc"));
        CHECK_EQ(operation(nullptr, Pipe::Write, &pipe), RESULT_NO_CALLBACK);
        CHECK_EQ(operation(Pipe::Read, nullptr, &pipe), RESULT_NO_CALLBACK);
        CHECK_EQ(pipe.source.calls, 0);
        CHECK_EQ(pipe.sink.writes.size(), 0);
    }
}

void PipeRoundTrip() {
    // Many buffers full, exactly 4096 bytes, and a single byte.
    const Bytes inputs[] = {SampleData(1, 100000), SampleData(2, 4096), SampleData(3, 1)};
    for (const Bytes &input : inputs) {
        PipeOutcome stream = RunPipe(dll.pipeCompress, input, {1000});
        CHECK_EQ(stream.result, RESULT_OK);
        PipeOutcome back = RunPipe(dll.pipeExtract, stream.output, {777});
        CHECK_EQ(back.result, RESULT_OK);
        CHECK(back.output == input);
    }
}

void FileArgumentChecks() {
    TempFile in(BytesOf("abc")), out;
    Handle source(in.Open(GENERIC_READ)), destination(out.Open(GENERIC_WRITE));
    HANDLE s = source.get(), d = destination.get();
    struct Row {
        const char *name;
        FileFunction operation;
        HANDLE source, destination;
        uint32_t size;
        int32_t result;
    };
    // The error names the missing file by its content and not by its role: the source of Compress
    // and the destination of Extract are both the uncompressed file. With both missing, the
    // uncompressed one is reported by both functions. The first two rows also have size 0, so a
    // missing handle is found before size 0 is accepted as nothing to do.
    const Row rows[] = {
        {"Compress, all 0", dll.compress, nullptr, nullptr, 0, RESULT_NO_UNCOMPRESSED_FILE},
        {"Extract, all 0", dll.extract, nullptr, nullptr, 0, RESULT_NO_UNCOMPRESSED_FILE},
        {"Compress, no destination", dll.compress, s, nullptr, 1, RESULT_NO_COMPRESSED_FILE},
        {"Extract, no destination", dll.extract, s, nullptr, 1, RESULT_NO_UNCOMPRESSED_FILE},
        {"Compress, no source", dll.compress, nullptr, d, 1, RESULT_NO_UNCOMPRESSED_FILE},
        {"Extract, no source", dll.extract, nullptr, d, 1, RESULT_NO_COMPRESSED_FILE},
        {"Compress, size 0", dll.compress, s, d, 0, RESULT_OK},
        {"Extract, size 0", dll.extract, s, d, 0, RESULT_OK},
    };
    progressLog = {};
    for (const Row &row : rows)
        CheckEqual(row.operation(row.source, row.destination, row.size, RecordProgress), row.result, row.name,
                   __LINE__);
    // None of the eight calls may report progress or move a handle, including the two that return
    // RESULT_OK for size 0.
    CHECK(progressLog.done.empty());
    CHECK_EQ(Position(s), 0);
    CHECK_EQ(Position(d), 0);
}

void CompressTakesSizeBytesFromThePosition() {
    const Bytes input = SampleData(4, 10000);
    struct Row {
        const char *name;
        uint64_t start;
        uint32_t size;
        size_t taken;
    };
    // taken is the smaller of size and what the file still holds after start: 20000 asked of 10000
    // bytes takes 10000, and TAVO_SIZE_ALL from 2500 takes 7500.
    const Row rows[] = {
        {"first 6000", 0, 6000, 6000},
        {"6000 from 1000", 1000, 6000, 6000},
        {"more than the file", 0, 20000, 10000},
        {"rest from 2500, TAVO_SIZE_ALL", 2500, TAVO_SIZE_ALL, 7500},
        {"4096 exactly", 0, 4096, 4096},
    };
    for (const Row &row : rows) {
        FileOutcome out = RunFile(dll.compress, input, row.size, nullptr, row.start);
        CheckEqual(out.result, RESULT_OK, row.name, __LINE__);
        // The source must stand right after the last byte taken, so a caller can go on reading
        // from the same handle.
        CheckEqual(static_cast<long long>(out.sourcePosition), static_cast<long long>(row.start + row.taken),
                   row.name, __LINE__);
        PipeOutcome back = RunPipe(dll.pipeExtract, out.output);
        CheckEqual(back.result, RESULT_OK, row.name, __LINE__);
        Check(back.output == Slice(input, static_cast<size_t>(row.start), row.taken), row.name, __LINE__);
    }
}

void ExtractTakesSizeBytes() {
    const Bytes file = Concat(ABC_STREAM, Bytes(100, 0x5A));
    struct Row {
        const char *name;
        uint32_t size;
        int32_t result;
        Bytes output;
        uint64_t position;
    };
    // size limits the reading, not the output. With TAVO_SIZE_ALL the source ends at the end of
    // the file, 108 bytes here, although the stream is 8 bytes long. The position after Extract
    // therefore tells where a stream ended only if size was the length of that stream.
    const Row rows[] = {
        {"the stream exactly", 8, RESULT_OK, BytesOf("abc"), 8},
        {"stream without its last byte", 7, RESULT_CORRUPT, BytesOf("abc"), 7},
        {"4 bytes", 4, RESULT_SHORT_INPUT, {}, 4},
        {"everything", TAVO_SIZE_ALL, RESULT_OK, BytesOf("abc"), file.size()},
    };
    for (const Row &row : rows) {
        FileOutcome out = RunFile(dll.extract, file, row.size);
        CheckEqual(out.result, row.result, row.name, __LINE__);
        Check(out.output == row.output, row.name, __LINE__);
        CheckEqual(static_cast<long long>(out.sourcePosition), static_cast<long long>(row.position), row.name,
                   __LINE__);
    }
}

void FileRoundTripWithSizeAll() {
    for (const Bytes &input : {SampleData(5, 50000), Bytes{}}) {
        FileOutcome stream = RunFile(dll.compress, input, TAVO_SIZE_ALL);
        CHECK_EQ(stream.result, RESULT_OK);
        FileOutcome back = RunFile(dll.extract, stream.output, TAVO_SIZE_ALL);
        // Empty input makes a valid 4-byte stream that Extract then refuses as too short. The
        // output is empty in that case too, so the comparison below holds for both inputs.
        if (input.empty()) {
            CHECK_BYTES(stream.output, EMPTY_STREAM);
            CHECK_EQ(back.result, RESULT_SHORT_INPUT);
        } else {
            CHECK_EQ(back.result, RESULT_OK);
        }
        CHECK(back.output == input);
    }
}

void ProgressReports() {
    struct Row {
        const char *name;
        FileFunction operation;
        Bytes input;
        std::vector<int32_t> done;
    };
    // A report comes at 0, after each 4096 bytes of input to Compress, and at the end: 10000 gives
    // 4096, 8192 and then the remaining 1808. Input of exactly 4096 has no second report at its
    // end. The 352 literals make a stream of 400 bytes, which is reported in one step.
    const Row rows[] = {
        {"Compress 10000 bytes", dll.compress, SampleData(6, 10000), {0, 4096, 8192, 10000}},
        {"Compress 4096 bytes", dll.compress, SampleData(6, 4096), {0, 4096}},
        {"Extract a 400-byte stream", dll.extract, LiteralStream(SampleData(7, 352)), {0, 400}},
    };
    for (const Row &row : rows) {
        progressLog = {};
        FileOutcome out = RunFile(row.operation, row.input, static_cast<uint32_t>(row.input.size()), RecordProgress);
        CheckEqual(out.result, RESULT_OK, row.name, __LINE__);
        Check(progressLog.done == row.done, row.name, __LINE__);
        // Every report carries the same total, the size that was passed in.
        Check(progressLog.totals == std::vector<int32_t>(row.done.size(), static_cast<int32_t>(row.input.size())),
              row.name, __LINE__);
        Check(progressLog.secondAlwaysZero, row.name, __LINE__);
    }
}

void CancelOnTheFirstReport() {
    struct Row {
        const char *name;
        FileFunction operation;
        Bytes input;
    };
    const Row rows[] = {
        {"Compress", dll.compress, SampleData(8, 10000)},
        {"Extract", dll.extract, ABC_STREAM},
    };
    for (const Row &row : rows) {
        progressLog = {};
        // The first report is made with nothing done, so cancelling there must leave the output
        // empty, and no further report may follow.
        progressLog.cancelOnCall = 0;
        FileOutcome out = RunFile(row.operation, row.input, TAVO_SIZE_ALL, RecordProgress);
        CheckEqual(out.result, RESULT_CANCELLED, row.name, __LINE__);
        Check(out.output.empty(), row.name, __LINE__);
        CheckEqual(static_cast<long long>(progressLog.done.size()), 1, row.name, __LINE__);
    }
    // The thread's next operation starts afresh.
    progressLog = {};
    // Shows that the cancellation is not kept in the thread's record and carried into its next
    // operation.
    FileOutcome after = RunFile(dll.extract, ABC_STREAM, TAVO_SIZE_ALL, RecordProgress);
    CHECK_EQ(after.result, RESULT_OK);
    CHECK(after.output == BytesOf("abc"));
}

// What Wine (and Windows) reports for a write to a full disk, and what the
// library makes of it.
void WriteToFullDisk() {
    // Z: is the drive that Wine maps to the Unix root by default, so this opens /dev/full, which
    // refuses writes as a full disk would. Where it cannot be opened the case fails at the check
    // below.
    Handle full(CreateFileA("Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    CHECK(full.valid());
    if (!full.valid()) return;
    DWORD written = 0;
    // A direct write first shows what the system reports, so a failure further down points at the
    // library's handling of the error. A check that passes prints nothing, so the error code is
    // still in place for the next line.
    CHECK(!WriteFile(full.get(), "x", 1, &written, nullptr));
    CHECK_EQ(GetLastError(), ERROR_DISK_FULL);

    TempFile plain(SampleData(9, 10000)), stream(ABC_STREAM);
    struct Row {
        const char *name;
        FileFunction operation;
        const TempFile *source;
    };
    const Row rows[] = {{"Compress", dll.compress, &plain}, {"Extract", dll.extract, &stream}};
    for (const Row &row : rows) {
        Handle source(row.source->Open(GENERIC_READ));
        CheckEqual(row.operation(source.get(), full.get(), TAVO_SIZE_ALL, nullptr), RESULT_DISK_FULL, row.name,
                   __LINE__);
    }
}

void HandlesTheSystemRejects() {
    // A stream that decodes to nothing: its only write is one of 0 bytes,
    // which still goes to the system and is refused there.
    TempFile plain(SampleData(10, 10000)), stream(ABC_STREAM), nothing(Concat(EMPTY_STREAM, {0})), out;
    struct Row {
        const char *name;
        FileFunction operation;
        const TempFile *source;
        DWORD sourceAccess;       // 0: INVALID_HANDLE_VALUE
        DWORD destinationAccess;  // GENERIC_READ: no write access
        int32_t result;
    };
    // INVALID_HANDLE_VALUE is not null, so it passes the argument checks and fails at the first
    // read. The stream that decodes to nothing has one byte added, because its 4 bytes alone would
    // end in RESULT_SHORT_INPUT before the write.
    const Row rows[] = {
        {"Compress, read-only destination", dll.compress, &plain, GENERIC_READ, GENERIC_READ, RESULT_WRITE_ERROR},
        {"Extract, read-only destination", dll.extract, &stream, GENERIC_READ, GENERIC_READ, RESULT_WRITE_ERROR},
        {"Extract of nothing, read-only destination", dll.extract, &nothing, GENERIC_READ, GENERIC_READ,
         RESULT_WRITE_ERROR},
        {"Compress, INVALID_HANDLE_VALUE source", dll.compress, nullptr, 0, GENERIC_WRITE, RESULT_READ_ERROR},
        {"Extract, INVALID_HANDLE_VALUE source", dll.extract, nullptr, 0, GENERIC_WRITE, RESULT_READ_ERROR},
        {"Compress, write-only source", dll.compress, &plain, GENERIC_WRITE, GENERIC_WRITE, RESULT_READ_ERROR},
    };
    for (const Row &row : rows) {
        Handle source(row.source ? row.source->Open(row.sourceAccess) : INVALID_HANDLE_VALUE);
        Handle destination(out.Open(row.destinationAccess));
        HANDLE s = row.source ? source.get() : INVALID_HANDLE_VALUE;
        CheckEqual(row.operation(s, destination.get(), TAVO_SIZE_ALL, nullptr), row.result, row.name, __LINE__);
    }
    // The rows that could have written to this file failed at reading, so nothing, not even a
    // stream header, may have reached it.
    CHECK(out.Contents().empty());
}

// ---------------------------------------------------------------- threads

// One thread's work; failures are collected here and checked by the main
// thread, since the harness itself is not for other threads.
struct Worker {
    Bytes data;
    Bytes stream;  // the stream of data, made beforehand on the main thread
    size_t piece = 0;
    // One event shared by the workers of a case; RunTogether creates and closes it.
    HANDLE go = nullptr;
    int rounds = 3;
    // Written by the worker's own thread and read after that thread has ended, so it needs no
    // lock.
    std::vector<std::string> failures;

    void Expect(bool ok, const char *what) {
        if (!ok) failures.push_back(what);
    }
};

// The pipe and the file form one after the other on the same thread, so state left over from one
// would show in the other. Both must give exactly the worker's own data.
void ExtractOnce(Worker *w) {
    PipeOutcome pipe = RunPipe(dll.pipeExtract, w->stream, {static_cast<uint32_t>(w->piece)});
    w->Expect(pipe.result == RESULT_OK && pipe.output == w->data, "PipeExtract");
    FileOutcome file = RunFile(dll.extract, w->stream, TAVO_SIZE_ALL);
    w->Expect(file.result == RESULT_OK && file.output == w->data, "Extract");
}

// Compares with the stream made earlier on the main thread, not just with a round trip, so a match
// search disturbed by another thread would be noticed even if the stream still decoded.
void CompressOnce(Worker *w) {
    PipeOutcome pipe = RunPipe(dll.pipeCompress, w->data, {static_cast<uint32_t>(w->piece)});
    w->Expect(pipe.result == RESULT_OK && pipe.output == w->stream, "PipeCompress");
    FileOutcome file = RunFile(dll.compress, w->data, TAVO_SIZE_ALL);
    w->Expect(file.result == RESULT_OK && file.output == w->stream, "Compress");
}

// Taking the work as a template parameter yields a plain function for each kind of work, which is
// what CreateThread needs, and leaves its one parameter for the Worker.
template <void (*Work)(Worker *)>
DWORD WINAPI RunWorker(LPVOID param) {
    auto *w = static_cast<Worker *>(param);
    WaitForSingleObject(w->go, INFINITE);
    for (int i = 0; i < w->rounds; ++i) Work(w);
    return 0;
}

// Comparing the worker's index with -1 cannot succeed, so this prints each stored failure together
// with the number of the worker it came from.
void CheckWorkers(std::vector<Worker> &workers) {
    for (size_t i = 0; i < workers.size(); ++i)
        for (const std::string &failure : workers[i].failures)
            CheckEqual(static_cast<long long>(i), -1, ("worker failed " + failure).c_str(), __LINE__);
}

// All workers start together on threads created after the load and each must
// see exactly what it would see alone.
void RunTogether(std::vector<Worker> &workers, LPTHREAD_START_ROUTINE body) {
    // A manual-reset event: a single SetEvent releases the waiting threads and also one that
    // reaches its wait later. An auto-reset event would release just one.
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<HANDLE> threads;
    for (Worker &w : workers) {
        w.go = go;
        // The thread keeps a pointer into the vector, so workers must not grow or move until the
        // threads have ended.
        threads.push_back(CreateThread(nullptr, 0, body, &w, 0, nullptr));
    }
    SetEvent(go);
    // This call accepts at most 64 handles, which limits how many workers a case may use.
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
    for (HANDLE t : threads) CloseHandle(t);
    CloseHandle(go);
    CheckWorkers(workers);
}

void ThreadsExtractAtTheSameTime() {
    std::vector<Worker> workers(8);
    for (size_t i = 0; i < workers.size(); ++i) {
        // Different contents, lengths from 5000 to 17439 bytes and pieces from 5 to 922 put the
        // threads at different points of their work, so mixed-up state shows as wrong output. The
        // streams come from LiteralStream, so the compressor plays no part here.
        workers[i].data = SampleData(static_cast<uint32_t>(100 + i), 5000 + i * 1777);
        workers[i].stream = LiteralStream(workers[i].data);
        workers[i].piece = 5 + i * 131;
    }
    RunTogether(workers, RunWorker<ExtractOnce>);
}

void ThreadsCompressAtTheSameTime() {
    std::vector<Worker> workers(8);
    for (size_t i = 0; i < workers.size(); ++i) {
        workers[i].data = SampleData(static_cast<uint32_t>(200 + i), 20000 + i * 2333);
        // Made before the threads exist, so this is the stream of a compressor working alone.
        workers[i].stream = RunPipe(dll.pipeCompress, workers[i].data).output;
        workers[i].piece = 1 + i * 517;
    }
    RunTogether(workers, RunWorker<CompressOnce>);
}

// One stream on several threads: the worker threads the library starts get
// their records at their start and give them back at their end, and the
// stream is the one of a single thread.
void OneStreamOnSeveralThreads() {
    using OneShot = int32_t(TAVO_CALL *)(void *, size_t, size_t *, const void *, size_t, int32_t, int32_t, int32_t);
    using Bound = size_t(TAVO_CALL *)(size_t);
    auto compress = FunctionAt<OneShot>(GetProcAddress(dll.module, "tavo_compress"));
    auto bound = FunctionAt<Bound>(GetProcAddress(dll.module, "tavo_compress_bound"));
    CHECK(compress != nullptr && bound != nullptr);
    if (!compress || !bound) return;
    const Bytes input = SampleData(77, 600000);
    // Gives the stream a buffer of the bound for this input, then cuts it to the size the call
    // reported, so that it can be compared directly.
    auto run = [&](int32_t threads, Bytes *stream) {
        stream->assign(bound(input.size()), 0);
        size_t size = 0;
        const int32_t result = compress(stream->data(), stream->size(), &size, input.data(), input.size(), 0, 4096,
                                        threads);
        stream->resize(size);
        return result;
    };
    Bytes expected;
    // The one-thread stream is the reference for the thread counts below and for the push
    // compressor.
    CHECK_EQ(run(1, &expected), 0);
    // Measured after the reference exists, since that stays allocated until the end of the case.
    // The streams made in the loop are gone again before the second measurement.
    const size_t before = ProcessHeapInUse();
    for (int32_t threads : {0, 2, 5, 8}) {
        Bytes stream;
        CHECK_EQ(run(threads, &stream), 0);
        CHECK(stream == expected);
    }
    CHECK(ProcessHeapInUse() <= before + HEAP_SLACK);

    // The push compressor's own pool: started by the stream, working
    // between calls, joined when the object is freed.
    using Create = int32_t(TAVO_CALL *)(tavo_compressor **, int32_t, int32_t);
    using SetThreads = int32_t(TAVO_CALL *)(tavo_compressor *, int32_t);
    using Push = int32_t(TAVO_CALL *)(tavo_compressor *, tavo_out_buffer *, tavo_in_buffer *, int);
    using Free = void(TAVO_CALL *)(tavo_compressor *);
    auto create = FunctionAt<Create>(GetProcAddress(dll.module, "tavo_compressor_create"));
    auto setThreads = FunctionAt<SetThreads>(GetProcAddress(dll.module, "tavo_compressor_set_threads"));
    auto push = FunctionAt<Push>(GetProcAddress(dll.module, "tavo_compress_stream"));
    auto release = FunctionAt<Free>(GetProcAddress(dll.module, "tavo_compressor_free"));
    CHECK(create && setThreads && push && release);
    if (!create || !setThreads || !push || !release) return;
    for (int32_t threads : {0, 3}) {
        tavo_compressor *compressor = nullptr;
        CHECK_EQ(create(&compressor, 0, 4096), TAVO_OK);
        CHECK_EQ(setThreads(compressor, threads), TAVO_OK);
        Bytes stream;
        std::vector<uint8_t> room(5000);
        size_t fed = 0;
        int32_t result = TAVO_OK;
        // Input comes in 7000 at a time and output leaves 5000 at a time. Bytes that were not
        // taken are offered again, because fed moves by in.pos and not by piece. Once the input is
        // used up, the calls go on with no input and the end flag set until the rest of the stream
        // is out.
        while (result == TAVO_OK) {
            const size_t piece = std::min<size_t>(7000, input.size() - fed);
            tavo_in_buffer in = {input.data() + fed, piece, 0};
            tavo_out_buffer out = {room.data(), room.size(), 0};
            result = push(compressor, &out, &in, fed + piece == input.size());
            fed += in.pos;
            stream.insert(stream.end(), room.begin(), room.begin() + static_cast<ptrdiff_t>(out.pos));
        }
        CHECK_EQ(result, TAVO_STREAM_END);
        CHECK(stream == expected);
        CHECK_EQ(setThreads(compressor, 2), TAVO_TOO_LATE);
        // Has to come before the heap is measured below, as freeing the object ends its threads
        // and so returns their records.
        release(compressor);
    }
    CHECK(ProcessHeapInUse() <= before + HEAP_SLACK);
}

// Created before the library is loaded, so the library never hears it start.
struct EarlyThread {
    // Kept in a global because the thread starts before there is anything to hand it. The main
    // thread fills work later, and setting go makes that visible to the thread.
    HANDLE thread = nullptr;
    HANDLE running = nullptr;
    HANDLE go = nullptr;
    Worker work;
    int32_t major = -1, minor = -1;
};
EarlyThread early;

DWORD WINAPI RunEarlyThread(LPVOID) {
    // Tells StartEarlyThread that this thread has finished its start-up, so the load may go ahead.
    SetEvent(early.running);
    WaitForSingleObject(early.go, INFINITE);
    // dll was filled while this thread waited. This is the thread's first call into the library,
    // which had no notice of its start and has to set up a record now.
    dll.getVersion(&early.major, &early.minor);
    ExtractOnce(&early.work);
    CompressOnce(&early.work);
    return 0;
}

void StartEarlyThread() {
    early.running = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    early.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    early.thread = CreateThread(nullptr, 0, RunEarlyThread, nullptr, 0, nullptr);
    // A thread that has not yet run its start-up when the library arrives
    // would still be told of its start.
    WaitForSingleObject(early.running, INFINITE);
    CloseHandle(early.running);
}

void ThreadStartedBeforeTheLoad() {
    early.work.data = SampleData(300, 30000);
    early.work.piece = 4000;
    early.work.rounds = 1;
    // The thread waits for go, so work can still be written here without a lock.
    early.work.stream = RunPipe(dll.pipeCompress, early.work.data).output;

    size_t before = ProcessHeapInUse();
    // The heap is measured just before this, when the thread already exists but has not yet called
    // the library.
    SetEvent(early.go);
    WaitForSingleObject(early.thread, INFINITE);
    CloseHandle(early.thread);
    CloseHandle(early.go);
    CHECK_EQ(early.major, 1);
    CHECK_EQ(early.minor, 0);
    std::vector<Worker> one{early.work};
    CheckWorkers(one);
    // The record it got on first use went back when it ended.
    size_t after = ProcessHeapInUse();
    CHECK(after <= before + HEAP_SLACK);
}

// -------------------------------------------------------- nested calls

// The write callback of an outer extraction runs an extraction of its own,
// and that one's write callback runs a third: each level must get its own
// state, and the outer ones must carry on undisturbed.
struct NestedSink {
    // The level, 0 for the outermost extraction; it also selects the expected data in NestedData.
    int depth;
    Bytes data;
    int innerRuns = 0;
    int innerFailures = 0;
};

const Bytes &NestedData(int depth) {
    // Three different contents and lengths, so a level that received another's state would produce
    // the wrong bytes. They are static because the callbacks ask for them repeatedly, and levels
    // has an entry for depths 0 to 2 only.
    static const Bytes levels[] = {SampleData(400, 12000), SampleData(401, 9000), SampleData(402, 5000)};
    return levels[depth];
}

uint32_t TAVO_CALL ReadNested(void *buffer, int32_t *count, void *param);
void TAVO_CALL WriteNested(const void *buffer, int32_t *count, void *param);

struct NestedPipe {
    tavo_test::Source source;
    NestedSink sink;
    NestedPipe(int depth) : source(LiteralStream(NestedData(depth)), {1500}), sink{depth, {}} {}
};

uint32_t TAVO_CALL ReadNested(void *buffer, int32_t *count, void *param) {
    // The callback parameter is the whole NestedPipe, because the write callback needs the sink
    // from it; Source::Read gets just the source part.
    return tavo_test::Source::Read(buffer, count, &static_cast<NestedPipe *>(param)->source);
}

void TAVO_CALL WriteNested(const void *buffer, int32_t *count, void *param) {
    NestedSink &sink = static_cast<NestedPipe *>(param)->sink;
    auto *bytes = static_cast<const uint8_t *>(buffer);
    sink.data.insert(sink.data.end(), bytes, bytes + *count);
    // Ends the nesting at the third level; without it each write would start yet another
    // extraction.
    if (sink.depth >= 2) return;
    NestedPipe inner(sink.depth + 1);
    int32_t result = dll.pipeExtract(ReadNested, WriteNested, &inner);
    ++sink.innerRuns;
    // A failure further down makes the level above count as failed as well, so the outermost count
    // covers all three levels.
    if (result != RESULT_OK || inner.sink.data != NestedData(sink.depth + 1) || inner.sink.innerFailures)
        ++sink.innerFailures;
}

void NestedPipeExtract() {
    NestedPipe outer(0);
    CHECK_EQ(dll.pipeExtract(ReadNested, WriteNested, &outer), RESULT_OK);
    CHECK(outer.sink.data == NestedData(0));
    // The writes hold 4096, 4096 and 3808 bytes, and each one runs a complete inner extraction
    // before the outer one goes on.
    CHECK_EQ(outer.sink.innerRuns, 3);  // 12000 bytes come in three writes
    CHECK_EQ(outer.sink.innerFailures, 0);
}

// An Extract called from the progress callback of a running Extract on the
// same thread: the outer operation's handles, limit and status must survive.
struct NestedFiles {
    // A global like the progress log, since the progress callback has no parameter through which
    // it could be passed.
    const TempFile *stream;
    int32_t result = -1;
    Bytes output;
};
NestedFiles nestedFiles;

void ExtractFromProgress(size_t call) {
    // Acts on the second report only: the first comes before any work, while at the second the
    // outer operation has input read and more to do.
    if (call != 1) return;
    TempFile out;
    {
        Handle source(nestedFiles.stream->Open(GENERIC_READ)), destination(out.Open(GENERIC_WRITE));
        // No progress callback here, so the inner operation adds nothing to the log, which then
        // holds the outer reports alone.
        nestedFiles.result = dll.extract(source.get(), destination.get(), TAVO_SIZE_ALL, nullptr);
    }
    nestedFiles.output = out.Contents();
}

void NestedFileExtract() {
    TempFile inner(Concat(ABC_STREAM, Bytes(50, 0)));
    // Resets result to -1, so if the hook is never called the check at the end fails instead of
    // passing on an old value.
    nestedFiles = NestedFiles{};
    nestedFiles.stream = &inner;
    const Bytes data = SampleData(410, 5000);
    const Bytes stream = LiteralStream(data);  // three reads of 2048 bytes and a last one
    progressLog = {};
    progressLog.onCall = ExtractFromProgress;
    // Bytes after the stream, beyond the limit, must stay unread.
    FileOutcome outer = RunFile(dll.extract, Concat(stream, Bytes(3000, 0x33)),
                                static_cast<uint32_t>(stream.size()), RecordProgress);
    // The hook uses the TempFile of this case through nestedFiles, so it must not stay set once
    // the case is over.
    progressLog.onCall = nullptr;
    CHECK_EQ(outer.result, RESULT_OK);
    CHECK(outer.output == data);
    // The inner call ran with TAVO_SIZE_ALL. Had its limit replaced the outer one, the outer
    // operation would have read on into the 3000 bytes behind the stream.
    CHECK_EQ(outer.sourcePosition, stream.size());
    CHECK_EQ(progressLog.done.back(), stream.size());
    CHECK_EQ(nestedFiles.result, RESULT_OK);
    CHECK(nestedFiles.output == BytesOf("abc"));
}

// A PipeCompress inside the write callback of a running PipeCompress.
struct NestedCompress {
    Pipe pipe;
    int innerRuns = 0;
    int innerFailures = 0;
    explicit NestedCompress(Bytes input) : pipe(std::move(input)) {}
};

void TAVO_CALL WriteAndCompressInside(const void *buffer, int32_t *count, void *param) {
    auto *self = static_cast<NestedCompress *>(param);
    // The outer piece is stored first; buffer belongs to the outer operation, whose state the
    // nested call must leave alone.
    Pipe::Write(buffer, count, &self->pipe);
    // RunPipe installs the ordinary write callback, so the nesting stops after one level.
    PipeOutcome inner = RunPipe(dll.pipeCompress, BytesOf("abc"));
    ++self->innerRuns;
    if (inner.result != RESULT_OK || inner.output != ABC_STREAM) ++self->innerFailures;
}

uint32_t TAVO_CALL ReadNestedCompress(void *buffer, int32_t *count, void *param) {
    return Pipe::Read(buffer, count, &static_cast<NestedCompress *>(param)->pipe);
}

void NestedPipeCompress() {
    const Bytes data = SampleData(420, 40000);
    // The same input compressed without nesting is the reference.
    const Bytes alone = RunPipe(dll.pipeCompress, data).output;
    NestedCompress outer(data);
    CHECK_EQ(dll.pipeCompress(ReadNestedCompress, WriteAndCompressInside, &outer), RESULT_OK);
    CHECK(outer.pipe.sink.data == alone);
    // More than one run proves that the outer compressor still had output to produce after a
    // nested call; with a single write at the end, nothing would have been at risk.
    CHECK(outer.innerRuns > 1);
    CHECK_EQ(outer.innerFailures, 0);
}

// ---------------------------------------------------------- push mode

// The push-mode functions, found by name: their ordinals are not fixed.
struct PushFunctions {
    int32_t(TAVO_CALL *compressorCreate)(tavo_compressor **, int32_t, int32_t) = nullptr;
    void(TAVO_CALL *compressorFree)(tavo_compressor *) = nullptr;
    int32_t(TAVO_CALL *compressStream)(tavo_compressor *, tavo_out_buffer *, tavo_in_buffer *, int) = nullptr;
    int32_t(TAVO_CALL *extractorCreate)(tavo_extractor **) = nullptr;
    void(TAVO_CALL *extractorFree)(tavo_extractor *) = nullptr;
    int32_t(TAVO_CALL *extractStream)(tavo_extractor *, tavo_out_buffer *, tavo_in_buffer *) = nullptr;
};

// Deduces the type from the pointer to be filled, so the declaration in PushFunctions is the one
// place where the signature stands. A missing name is reported here under that name.
template <typename Function>
void Find(Function *function, const char *name) {
    *function = FunctionAt<Function>(GetProcAddress(dll.module, name));
    Check(*function != nullptr, name, __LINE__);
}

bool FindPushFunctions(PushFunctions *f) {
    Find(&f->compressorCreate, "tavo_compressor_create");
    Find(&f->compressorFree, "tavo_compressor_free");
    Find(&f->compressStream, "tavo_compress_stream");
    Find(&f->extractorCreate, "tavo_extractor_create");
    Find(&f->extractorFree, "tavo_extractor_free");
    Find(&f->extractStream, "tavo_extract_stream");
    // The lookups come first and the test last, so one run reports every missing function and not
    // just the first.
    return f->compressorCreate && f->compressorFree && f->compressStream && f->extractorCreate &&
           f->extractorFree && f->extractStream;
}

// The whole input handed in inPiece bytes at a time, the output taken in
// outPiece bytes at a time, until the stream ends; -1 if it never does.
int32_t PushCompress(const PushFunctions &f, int32_t mode, int32_t dictionary, const Bytes &input, size_t inPiece,
                     size_t outPiece, Bytes *stream) {
    tavo_compressor *compressor = nullptr;
    int32_t result = f.compressorCreate(&compressor, mode, dictionary);
    if (result != TAVO_OK) return result;
    std::vector<uint8_t> room(outPiece);
    size_t fed = 0;
    for (int calls = 0; calls < 1000000; ++calls) {
        size_t piece = std::min(inPiece, input.size() - fed);
        tavo_in_buffer in = {input.data() + fed, piece, 0};
        tavo_out_buffer out = {room.data(), room.size(), 0};
        // The end flag is set from the call that reaches the end of the input, and stays set while
        // the remaining output is collected. Input that was not taken is offered again.
        result = f.compressStream(compressor, &out, &in, fed + piece == input.size());
        fed += in.pos;
        stream->insert(stream->end(), room.begin(), room.begin() + static_cast<ptrdiff_t>(out.pos));
        // TAVO_OK means there is more to do; both the end of the stream and an error leave the
        // loop, and the compressor is freed either way.
        if (result != TAVO_OK) break;
    }
    f.compressorFree(compressor);
    return result;
}

// As PushCompress, for extraction; *used is where the stream ended in input.
int32_t PushExtract(const PushFunctions &f, const Bytes &input, size_t inPiece, size_t outPiece, Bytes *output,
                    size_t *used) {
    tavo_extractor *extractor = nullptr;
    int32_t result = f.extractorCreate(&extractor);
    if (result != TAVO_OK) return result;
    std::vector<uint8_t> room(outPiece);
    size_t fed = 0;
    for (int calls = 0; calls < 1000000 && fed <= input.size(); ++calls) {
        size_t piece = std::min(inPiece, input.size() - fed);
        tavo_in_buffer in = {input.data() + fed, piece, 0};
        tavo_out_buffer out = {room.data(), room.size(), 0};
        result = f.extractStream(extractor, &out, &in);
        fed += in.pos;
        output->insert(output->end(), room.begin(), room.begin() + static_cast<ptrdiff_t>(out.pos));
        // Also stops when the input is used up and a call moved nothing in or out, which is how a
        // stream without its end would stall. Output that is still flowing after the last input
        // keeps the loop going.
        if (result != TAVO_OK || (fed == input.size() && in.pos == 0 && out.pos == 0)) break;
    }
    *used = fed;
    f.extractorFree(extractor);
    return result;
}

// Push compression under every header, in pieces that split tokens and
// blocks, gives streams that PipeExtract expands to the input; the default
// header's stream is PipeCompress's.  Push extraction of PipeCompress's
// stream stops right after it, leaving what follows.
void PushRoundTrip() {
    PushFunctions f;
    if (!FindPushFunctions(&f)) return;
    const Bytes input = SampleData(430, 30000);
    const Bytes pipeStream = RunPipe(dll.pipeCompress, input).output;
    constexpr int32_t BINARY = 0, ASCII = 1;  // the literal modes of the stream header
    struct Row {
        int32_t mode, dictionary;
        size_t inPiece, outPiece;
    };
    // The pieces run from one byte each way, over 4097, one past the 4096 that Compress reports
    // by, to the whole input in one call with more room than it needs.
    const Row rows[] = {
        {BINARY, 4096, 1000, 777}, {BINARY, 4096, 1, 1},         {BINARY, 2048, 4097, 5000},
        {BINARY, 1024, 333, 64},   {ASCII, 4096, 30000, 100000}, {ASCII, 2048, 7, 3},
        {ASCII, 1024, 2048, 2048},
    };
    for (const Row &row : rows) {
        char name[64];
        std::snprintf(name, sizeof name, "mode %d, dictionary %d, pieces %zu/%zu", static_cast<int>(row.mode),
                      static_cast<int>(row.dictionary), row.inPiece, row.outPiece);
        Bytes stream;
        CheckEqual(PushCompress(f, row.mode, row.dictionary, input, row.inPiece, row.outPiece, &stream),
                   TAVO_STREAM_END, name, __LINE__);
        // PipeCompress writes only this header, so the other streams cannot be compared with it
        // and are checked by extraction alone.
        if (row.mode == BINARY && row.dictionary == 4096) Check(stream == pipeStream, name, __LINE__);
        PipeOutcome back = RunPipe(dll.pipeExtract, stream);
        CheckEqual(back.result, RESULT_OK, name, __LINE__);
        Check(back.output == input, name, __LINE__);
    }
    Bytes output;
    size_t used = 0;
    // Five foreign bytes follow the stream, and the pieces of 999 bytes do not stop at its end, so
    // the extractor has to leave part of a piece it was given untouched.
    CHECK_EQ(PushExtract(f, Concat(pipeStream, BytesOf("after")), 999, 4000, &output, &used), TAVO_STREAM_END);
    CHECK(output == input);
    CHECK_EQ(used, pipeStream.size());
}

// ------------------------------------------------- records and unloading

struct HeldThread {
    HANDLE ready;
    HANDLE finish;
    bool nested;
};

DWORD WINAPI HoldThread(LPVOID param) {
    auto *held = static_cast<HeldThread *>(param);
    // The nested calls are over before ready is set, yet the records they needed must still be
    // there: they belong to the thread and go back when it ends.
    if (held->nested) {
        NestedPipe outer(0);
        dll.pipeExtract(ReadNested, WriteNested, &outer);
    }
    SetEvent(held->ready);
    WaitForSingleObject(held->finish, INFINITE);
    return 0;
}

// A thread that starts while the library is loaded has its record from the
// start; it and any records nested below it go back when the thread ends.
void RecordsComeAndGoWithThreads() {
    struct Row {
        const char *name;
        bool nested;
        size_t records;
    };
    const Row rows[] = {{"idle thread", false, 1}, {"thread with two nested calls", true, 3}};
    for (const Row &row : rows) {
        HeldThread held{CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr),
                        row.nested};
        size_t before = ProcessHeapInUse();
        HANDLE thread = CreateThread(nullptr, 0, HoldThread, &held, 0, nullptr);
        WaitForSingleObject(held.ready, INFINITE);
        // Taken while the thread is parked between ready and finish, so its records exist and
        // nothing else changes the heap.
        size_t during = ProcessHeapInUse();
        SetEvent(held.finish);
        // The DLL is told of a thread's end before the thread's handle is signalled, so the
        // records must be back when this wait returns.
        WaitForSingleObject(thread, INFINITE);
        size_t after = ProcessHeapInUse();
        CloseHandle(thread);
        CloseHandle(held.ready);
        CloseHandle(held.finish);
        // A lower bound, since starting a thread allocates other things too. Three records belong
        // to the nested thread, one for each level.
        Check(during >= before + row.records * RECORD_SIZE, row.name, __LINE__);
        Check(after <= before + HEAP_SLACK, row.name, __LINE__);
    }
}

// Last: unloading gives back the unloading thread's record and the slot, and
// the library loads and works again afterwards.
void FreeLibraryAndLoadAgain() {
    CHECK(FreeLibrary(dll.module));
    // The pointers lead into unmapped memory after the unload, so they are cleared; the cases
    // after this one load their own copy.
    dll = {};
    // Proves that the one load in main was the only reference, so the single FreeLibrary really
    // unmapped the DLL.
    CHECK(GetModuleHandleA("TavoCompress.dll") == nullptr);

    // Allocating a slot and giving it straight back shows which index is free next. If a load or
    // unload below kept a slot, the same question at the end would get another answer.
    DWORD firstFreeSlot = TlsAlloc();
    TlsFree(firstFreeSlot);
    size_t before = ProcessHeapInUse();
    // Five rounds let a small loss add up; even one record lost in all of them exceeds the
    // tolerance.
    for (int i = 0; i < 5; ++i) {
        Library again;
        CHECK(LoadTavo(&again));
        if (!again.module) break;
        // Uses the fixed ordinal of PipeExtract instead of its name, as a program linked by number
        // would.
        auto pipeExtract = FunctionAt<PipeFunction>(GetProcAddress(again.module, MAKEINTRESOURCEA(3)));
        PipeOutcome out = RunPipe(pipeExtract, ABC_STREAM);
        CHECK_EQ(out.result, RESULT_OK);
        CHECK(out.output == BytesOf("abc"));
        CHECK(FreeLibrary(again.module));
    }
    CHECK(GetModuleHandleA("TavoCompress.dll") == nullptr);
    DWORD slotAfter = TlsAlloc();
    TlsFree(slotAfter);
    CHECK_EQ(slotAfter, firstFreeSlot);
    size_t after = ProcessHeapInUse();
    CHECK(after <= before + HEAP_SLACK);
}

// With every thread-local slot taken the library refuses to load, leaves no
// trace, and loads normally once slots are free again.
void NoSlotLeftRefusesTheLoad() {
    std::vector<DWORD> taken;
    // Takes slots until the system has none left, and keeps their numbers so that they can be
    // returned below.
    for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(slot);
    Library refused;
    CHECK(!LoadTavo(&refused));
    // A null module shows that the load itself was refused, and not that LoadTavo missed one of
    // the functions.
    CHECK(refused.module == nullptr);
    CHECK(GetModuleHandleA("TavoCompress.dll") == nullptr);
    for (DWORD slot : taken) TlsFree(slot);

    Library loaded;
    CHECK(LoadTavo(&loaded));
    if (!loaded.module) return;
    CHECK_EQ(RunPipe(loaded.pipeExtract, ABC_STREAM).result, RESULT_OK);
    CHECK(FreeLibrary(loaded.module));
}

struct Case {
    const char *name;
    void (*run)();
};

// The order matters at the end: the case before the last unloads the shared DLL, so whatever calls
// through dll, including the early thread, must stand above it. The last case needs the DLL to be
// out of the process already.
const Case CASES[] = {
    {"exports by name and by ordinal", ExportsByNameAndOrdinal},
#if defined(__i386__)
    {"exports leave their arguments to the caller", ExportsLeaveArgumentsToTheCaller},
#endif
    {"version 1.0", VersionIsOneZero},
    {"PipeCompress worked streams", PipeCompressWorkedStreams},
    {"PipeExtract worked streams", PipeExtractWorkedStreams},
    {"pipe operations refuse null callbacks", PipeNullCallbacks},
    {"PipeCompress then PipeExtract gives the input back", PipeRoundTrip},
    {"file operations check their arguments first", FileArgumentChecks},
    {"Compress takes size bytes from the handle's position", CompressTakesSizeBytesFromThePosition},
    {"Extract takes size bytes", ExtractTakesSizeBytes},
    {"files round trip with TAVO_SIZE_ALL", FileRoundTripWithSizeAll},
    {"progress reports", ProgressReports},
    {"cancel on the first report", CancelOnTheFirstReport},
    {"a full disk gives 7", WriteToFullDisk},
    {"handles the system rejects give 4 and 5", HandlesTheSystemRejects},
    {"threads extract at the same time", ThreadsExtractAtTheSameTime},
    {"threads compress at the same time", ThreadsCompressAtTheSameTime},
    {"one stream on several threads", OneStreamOnSeveralThreads},
    {"a thread started before the load", ThreadStartedBeforeTheLoad},
    {"nested PipeExtract, two levels deep", NestedPipeExtract},
    {"Extract from a progress callback of Extract", NestedFileExtract},
    {"PipeCompress from a write callback of PipeCompress", NestedPipeCompress},
    {"push-mode streams, every header, in pieces of any size", PushRoundTrip},
    {"records come and go with threads", RecordsComeAndGoWithThreads},
    {"FreeLibrary, and loading again", FreeLibraryAndLoadAgain},
    {"no thread-local slot left refuses the load", NoSlotLeftRefusesTheLoad},
};

}  // namespace

int main() {
    // Without buffering, the name of the running case has already been printed if the process
    // crashes in it.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Must come before LoadTavo, or the library would be told of this thread's start and the case
    // about it would test nothing.
    StartEarlyThread();
    if (!LoadTavo(&dll)) {
        std::printf("cannot load %s with its five functions (error %lu)\n", LibraryPath().c_str(),
                    static_cast<unsigned long>(GetLastError()));
        std::printf("0 passed, 1 failed\n");
        return 1;
    }
    int passed = 0, failed = 0;
    for (const Case &c : CASES) {
        // Set back for each case, so a failure counts against the case it happened in.
        caseFailures = 0;
        std::printf("%s\n", c.name);
        c.run();
        if (caseFailures) {
            ++failed;
            std::printf("  FAILED\n");
        } else {
            ++passed;
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
