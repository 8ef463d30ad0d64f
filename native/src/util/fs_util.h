// Path and file helpers shared by the document, folder, version and archive
// commands. Paths are byte strings used exactly as passed: nothing is
// normalised and a relative path is taken against the current folder.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/fd_util.h"
#include "util/result.h"

namespace nibrel {

// The error text for a path that holds U+0000: the system would cut the
// path short at that byte, so such a path is refused before any call.
inline constexpr const char* kNulInPath = "paths passed to the system cannot contain NUL characters";

// The error text for reading a FIFO, socket or device as a whole file
// (reading one could wait forever or never end).
inline constexpr const char* kNotRegularFile = "not a regular file";

// ok() when `path` holds no NUL byte, else err(kNulInPath).
Status check_path(std::string_view path);

// The last component of `path`, trailing "/" ignored; none for "", "/" and
// a last component "." or "..".  "a/b.md" -> "b.md", "a/b/" -> "b".
std::optional<std::string_view> file_name(std::string_view path);

// The extension of a bare file name: the text after its last "."; none when
// it has no "." or its only "." is the first character (".md"); "" for a
// name that ends with ".".
std::optional<std::string_view> name_extension(std::string_view name);

// name_extension(file_name(path)).
std::optional<std::string_view> extension(std::string_view path);

// The folder part of `path` (trailing "/" ignored), "" when it has none:
// "a/b" -> "a", "/a" -> "/", "a" -> "".
std::string_view parent_path(std::string_view path);

// `dir` joined with `name`: a "/" between them unless `dir` is empty or
// already ends with "/"; an absolute `name` replaces `dir`.
std::string join_path(std::string_view dir, std::string_view name);

// A name chosen to save under without an extension gets `ext` ("notes" ->
// "notes.md"), unless a file of the longer name is there already, which is
// only replaced when the user was asked about it: then the path stays as
// chosen. An empty `ext` keeps every path.
std::string with_default_extension(const std::string& path, const std::string& ext);

// Creates `dir` and every missing folder above it; an existing folder is
// success, an existing non-folder fails with "File exists (os error 17)".
Status create_dirs(const std::string& dir);

// Creates the folder that holds `path` with its missing ancestors; nothing
// when `path` has no folder part.
Status create_parent_dirs(const std::string& path);

// Opens `path` (against the open folder `dir_fd`, or AT_FDCWD) for reading
// it whole, refused as read_file refuses it: a folder with "Is a directory
// (os error 21)", a FIFO, socket or device with kNotRegularFile (unopened),
// any other failure with the system's error text. `st` is the open file's.
Status open_whole_read(int dir_fd, const std::string& path, UniqueFd& fd, struct stat& st,
                       bool known_regular = false);

// Reads the whole file. A folder fails with "Is a directory (os error 21)",
// a FIFO, socket or device with kNotRegularFile (never waits), a file too
// large for memory with "Cannot allocate memory (os error 12)".
Result<std::string> read_file(const std::string& path);
// The same into `buf` (replacing its content), reusing its storage.
// `known_regular`: a listing just said that the entry is no folder, link or
// special file, so the query before opening it is saved (the file is still
// checked once open).
Status read_file_into(const std::string& path, std::string& buf, bool known_regular = false);
// The same for the entry `name` of the open folder `dir_fd` (openat).
Status read_file_at(int dir_fd, const std::string& name, std::string& buf, bool known_regular = false);

// Asks the kernel to back [p, p + n) with huge pages where it can: a large
// buffer about to be filled then costs a few page faults instead of one per
// 4 KiB. A hint only; nothing happens for small buffers.
void prefer_huge_pages(void* p, std::size_t n);

// Creates the file or cuts an existing one to length zero and writes `data`
// in place. Never waits on a FIFO without a reader.
Status write_file_in_place(const std::string& path, std::string_view data);

// Creates a new file with `data`; fails with "File exists (os error 17)"
// when any entry (a dangling link included) has that name. A file left
// partial by a failed write is removed again.
Status write_new_file(const std::string& path, std::string_view data);

// Copies the regular file `src` to `dest` (the folder must exist), replacing
// a file there as replace_file does (a failure leaves the old one whole)
// and giving it `src`'s permissions. When `dest` is `src` itself (another
// spelling, a link, a hard link) nothing is written: the file is never
// cut. A FIFO, socket or device as `src` fails with kNotRegularFile.
Status copy_file_contents(const std::string& src, const std::string& dest);

// Called before an existing, non-empty regular file is written in place
// (the one road on which a crash can leave it part old, part new), with the
// file's final path, to keep a durable copy of the old content first. A
// failure stops the save before the file is touched.
using BeforeInPlace = std::function<Status(const std::string& target)>;

// Replaces the content of the file at `path` with `data` so that a crash or
// a full disk leaves either the old or the new content, never a mix:
// `data` goes to a temporary file in the same folder, is flushed to disk and
// renamed over the file. A symbolic link is followed to its target, whose
// permissions, owner and extended attributes (user.* and the access ACL,
// where the system lets us set them) the new file keeps. A file with other
// hard links, one that is not a regular file, a file whose owner or group
// the new file cannot take (another user's file), one whose folder does not
// let us create the temporary file, and one the rename may not replace (a
// sticky folder, a file mounted on its own) are written in place instead
// (after `before_in_place`), with the needed room claimed before the old
// content is touched; the content is then written a second time when the
// rename was refused. Our own temporary files left beside the file by a process
// that is gone are removed first. A missing folder fails as the system
// reports it and creates nothing.
Status replace_file(const std::string& path, std::string_view data,
                    const BeforeInPlace& before_in_place = {});

// Writes a file's whole content to `fd` in order, from where it stands. It
// may be called twice (see replace_file), each time giving the whole content.
using WriteContent = std::function<Status(int fd)>;

// The same for content made while it is written (an archive streamed from
// its sources): `write` fills the new file, `size` is what it is expected to
// write (the room claimed on the in-place road). A failure of `write` leaves
// the old file whole and no temporary file behind.
Status replace_file(const std::string& path, std::uint64_t size, const WriteContent& write,
                    const BeforeInPlace& before_in_place = {});

// Writes `data` to a temporary file in the folder `dir`, flushes it to disk
// and only then gives it the first of the names `name_at(0)`,
// `name_at(1)`, ... that no entry (a dangling link included) has yet, so
// that no name ever shows a partial file and a taken name is never
// replaced. Answers the name given. Stale temporary files of ours in `dir`
// are removed first.
Result<std::string> publish_new_file(const std::string& dir, std::string_view data,
                                     const std::function<std::string(std::uint64_t)>& name_at);

// Removes the regular files of ours in `dir` whose name `owner` maps to
// the id of a process that is gone (0: not a name of ours). The calling
// process counts as alive.
void remove_files_of_gone_processes(const std::string& dir,
                                    const std::function<pid_t(std::string_view)>& owner);

// Removes the temporary files that a save of ours left in `dir` and whose
// process is gone: ".{name}.{pid}-{seed}-{n}.tmp" with decimal numbers,
// owned by us and regular. With `name`, only those beside that file name;
// without, those of any name (for folders that only we write in).
void remove_stale_temps(const std::string& dir, std::optional<std::string_view> name);

}  // namespace nibrel
