// The Windows side of input_file.h and output_target.h, on UTF-16 names and
// the W functions, so that any Unicode file name works.  Files are opened
// as handles and handed on as C runtime descriptors in binary mode.
//
// What a name is, is asked of an open handle: GetFileType tells a disk file
// from a character device or a pipe (Wine shows Z:\dev\full and NUL as
// character devices, which have no attributes to read by name), and the
// volume serial number with the 64-bit file index is the identity that
// tells whether an output is its input.  A name is looked at without
// following a symbolic link or junction (FILE_FLAG_OPEN_REPARSE_POINT), as
// lstat does.  Windows has no owner or group number, set-ID or sticky bits:
// they stay 0, and of the permissions only the write bits mean something
// (the read-only attribute).
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "cli/input_file.h"
#include "cli/output_target.h"
#include "cli/win32_text.h"

namespace tavo_cli {

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int LastErrno() { return ErrnoFromWindowsError(GetLastError()); }

// 100-nanosecond steps since 1601, the epoch of FILETIME.
FileTime TimeOf(const FILETIME &f) {
    constexpr uint64_t EPOCH_DIFFERENCE = 116444736000000000u;  // 1601 to 1970 in those steps
    uint64_t ticks = (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    ticks = ticks > EPOCH_DIFFERENCE ? ticks - EPOCH_DIFFERENCE : 0;
    FileTime t;
    t.seconds = static_cast<int64_t>(ticks / 10000000u);
    t.nanoseconds = static_cast<int64_t>(ticks % 10000000u * 100u);
    return t;
}

// A symbolic link or a junction, which lead elsewhere; other reparse
// points (deduplicated or cloud files) are files like any other.  If the
// tag cannot be read the point counts as a link: refused, never followed.
bool IsLink(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return true;
    return tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT;
}

// 0 or errno.
int FactsOfHandle(HANDLE handle, FileFacts *facts) {
    *facts = FileFacts();
    DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        facts->kind = FileKind::SPECIAL;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) {
        if (type == FILE_TYPE_UNKNOWN) return EBADF;
        return LastErrno();
    }
    DWORD attributes = info.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLink(handle))
        facts->kind = FileKind::SYMLINK;
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        facts->kind = FileKind::DIRECTORY;
    else
        facts->kind = FileKind::REGULAR;
    facts->identity.device = info.dwVolumeSerialNumber;
    facts->identity.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    facts->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts->links = info.nNumberOfLinks;
    facts->permissions = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    facts->accessed = TimeOf(info.ftLastAccessTime);
    facts->modified = TimeOf(info.ftLastWriteTime);
    FILE_BASIC_INFO basic;
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        FILETIME changed;
        changed.dwLowDateTime = static_cast<DWORD>(basic.ChangeTime.QuadPart);
        changed.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(basic.ChangeTime.QuadPart) >> 32);
        facts->statusChanged = TimeOf(changed);
    }
    return 0;
}

// Opens an existing name to read its facts only: no access to the data, so
// that a file open elsewhere does not refuse it; a directory opens too.
HANDLE OpenForFacts(const std::string &path, bool followLinks) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return CreateFileW(WideFromUtf8(path).c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING, flags, nullptr);
}

// The handle as a descriptor that owns it; -1 and the handle closed if the
// runtime has no descriptor left.
int DescriptorOf(HANDLE handle, int flags) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) CloseHandle(handle);
    return fd;
}

}  // namespace

int OpenInput(const std::string &path, bool noFollow, int *fd, FileFacts *facts) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE handle = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, flags,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastErrno();
    int error = FactsOfHandle(handle, facts);
    if (error == 0 && noFollow && facts->kind == FileKind::SYMLINK) error = ELOOP;
    if (error != 0) {
        CloseHandle(handle);
        return error;
    }
    int opened = DescriptorOf(handle, _O_RDONLY);
    if (opened < 0) return EMFILE;
    *fd = opened;
    return 0;
}

int OpenInput(const Folder &folder, const std::string &leaf, bool noFollow, int *fd, FileFacts *facts,
              FileIdentity *name) {
    int error = OpenInput(folder.prefix + leaf, noFollow, fd, facts);
    if (error == 0) *name = facts->identity;
    return error;
}

int DescribeOpenFile(int fd, FileFacts *facts) {
    intptr_t handle = _get_osfhandle(fd);
    if (handle == -1 || handle == -2) return EBADF;
    return FactsOfHandle(reinterpret_cast<HANDLE>(handle), facts);
}

int CloseFile(int fd) { return _close(fd) == 0 ? 0 : errno; }

int ReadAt(int fd, uint64_t offset, uint8_t *buffer, size_t count) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    // A read at an offset through OVERLAPPED moves the position of a
    // synchronous handle, unlike pread: it is put back afterwards.
    LARGE_INTEGER zero{}, position{};
    if (!SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) return LastErrno();
    int error = 0;
    while (count > 0 && error == 0) {
        DWORD piece = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(handle, buffer, piece, &got, &at)) {
            error = GetLastError() == ERROR_HANDLE_EOF ? EIO : LastErrno();
        } else if (got == 0) {
            error = EIO;
        }
        buffer += got;
        offset += got;
        count -= got;
    }
    if (!SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) && error == 0) error = LastErrno();
    return error;
}

int RemoveName(const std::string &path) {
    std::wstring name = WideFromUtf8(path);
    if (DeleteFileW(name.c_str())) return 0;
    // The read-only attribute does not keep a name on POSIX, where the
    // directory decides: it does not keep it here either.
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (GetLastError() == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesW(name.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
        if (DeleteFileW(name.c_str())) return 0;
        int error = LastErrno();
        SetFileAttributesW(name.c_str(), attributes);
        return error;
    }
    return LastErrno();
}

int RemoveInput(const Folder &folder, const std::string &leaf, const FileIdentity &expected) {
    FileFacts now;
    int error = InspectName(folder.prefix + leaf, &now);
    if (error != 0) return error;
    if (!(now.identity == expected)) return NAME_SWAPPED;
    return RemoveName(folder.prefix + leaf);
}

bool RegularFileSize(const std::string &path, uint64_t *size) {
    HANDLE handle = OpenForFacts(path, true);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FileFacts facts;
    bool regular = FactsOfHandle(handle, &facts) == 0 && facts.kind == FileKind::REGULAR;
    CloseHandle(handle);
    if (regular) *size = facts.size;
    return regular;
}

int InspectName(const std::string &path, FileFacts *facts) {
    HANDLE handle = OpenForFacts(path, false);
    if (handle == INVALID_HANDLE_VALUE) return LastErrno();
    int error = FactsOfHandle(handle, facts);
    CloseHandle(handle);
    return error;
}

int InspectName(const Folder &folder, const std::string &leaf, FileFacts *facts) {
    return InspectName(folder.prefix + leaf, facts);
}

int OpenNamedDevice(const Folder &folder, const std::string &leaf, const FileFacts &seen, bool, int *fd) {
    std::string path = folder.prefix + leaf;
    // OPEN_EXISTING: a name that vanished is an error, not a new file.  Read
    // access too where the device grants it: GetConsoleMode needs it to
    // tell a console (CON) from other devices, see IsTerminalFile.
    std::wstring name = WideFromUtf8(path);
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastErrno();
    FileFacts now;
    int error = FactsOfHandle(handle, &now);
    if (error == 0 && (now.kind != FileKind::SPECIAL || !(now.identity == seen.identity))) error = NAME_SWAPPED;
    if (error != 0) {
        CloseHandle(handle);
        return error;
    }
    int opened = DescriptorOf(handle, _O_WRONLY);
    if (opened < 0) return EMFILE;
    *fd = opened;
    return 0;
}

// A redirected standard output may lack the access that
// GetFileInformationByHandle needs (Wine's handles of inherited files do);
// FileIdInfo needs none.  Wine gives no volume there (0): the file index
// alone decides then, which can refuse a file on another volume that has
// the same index, but never lets the output be the input.
bool IsStandardOutput(const FileIdentity &identity) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(STANDARD_OUTPUT));
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return false;
    FileFacts facts;
    if (FactsOfHandle(handle, &facts) == 0) return facts.identity == identity;
    FILE_ID_INFO id;
    if (!GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) return false;
    uint64_t index = 0;
    for (int i = 7; i >= 0; --i) index = (index << 8) | id.FileId.Identifier[i];
    uint64_t volume = static_cast<uint32_t>(id.VolumeSerialNumber);
    return index == identity.inode && (volume == 0 || volume == identity.device);
}

bool IsTerminalFile(int fd) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace tavo_cli
