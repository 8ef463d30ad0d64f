// The native commands, one function each, named after the command (in
// camelCase) and taking the command's own arguments object. This is the one
// module that calls the native commands; the shell's services (dialogs, the
// file watch, the window, the updater) stay in bridge.js. Every function
// resolves with the command's decoded JSON answer and rejects with its
// plain error text.
import { invoke } from './bridge.js';

const command = (name) => (args) => invoke(name, args);

// ---- documents on disk ------------------------------------------------------

/** {path} -> the file's bytes as text: {text, format} (format: its encoding and line ends). */
export const readTextFile = command('read_text_file');
/** {path, content} -> null once the text is on disk (no folder is made). */
export const writeTextFile = command('write_text_file');
/** {path} -> the file's bytes in Base64. */
export const readFileBase64 = command('read_file_base64');
/** {path, dataBase64} -> null once the decoded bytes are on disk. */
export const writeBinaryFile = command('write_binary_file');
/** {path} -> a data: URL of the picture at `path`. */
export const readImageDataUrl = command('read_image_data_url');
/** {path} -> where the page shows the picture at `path` from: {path (no links or dots), version}; refused as the data URL would be. */
export const imageSource = command('image_source');
/** {src, dest} -> null once `src` is copied to `dest`. */
export const copyFile = command('copy_file');
/** {paths} -> one boolean a path: whether something is there. */
export const pathsExist = command('paths_exist');
/** {paths} -> each path with its links resolved (the path itself where it cannot be resolved). */
export const realPaths = command('real_paths');
/** {path} -> the file's modification time in milliseconds, or null when it is gone. */
export const fileMtime = command('file_mtime');
/** {path} -> the file's stamp {mtime, size, digest}, or null when it is gone. */
export const fileStamp = command('file_stamp');
/** {url} -> null once the system's handler was asked to open an address or a path. */
export const openExternal = command('open_external');

// ---- folders ----------------------------------------------------------------

/** {path} -> one level of a folder: [{name, path, is_dir}], folders first. */
export const listDir = command('list_dir');
/** {root, query, limit} -> every line below `root` holding `query`: [{path, name, line, text}]. */
export const searchInDir = command('search_in_dir');
/** {dir, root, target} -> the file a wiki link names, or null. */
export const resolveWiki = command('resolve_wiki');

// ---- version history --------------------------------------------------------

/** {path} -> null once the file's text is a snapshot (unless it equals the newest). */
export const snapshotVersion = command('snapshot_version');
/** {path, content} -> null once `content` is a snapshot of the document at `path`. */
export const snapshotContent = command('snapshot_content');
/** {path} -> the document's snapshots, newest first: [{id, ts, size}]. */
export const listVersions = command('list_versions');
/** {path, id} -> the text of one snapshot. */
export const readVersion = command('read_version');
/** {path, id} -> null once the snapshot is gone. */
export const deleteVersion = command('delete_version');
/** {path} -> null once the document's whole history is gone. */
export const clearVersions = command('clear_versions');

// ---- crash recovery ---------------------------------------------------------

/** {path, content, savedAt} -> null once the recovery slot holds the text. */
export const writeRecovery = command('write_recovery');
/** {} -> the recovery slot {path, content, saved_at}, or null. */
export const readRecovery = command('read_recovery');
/** {} -> null once the recovery slot is empty. */
export const clearRecovery = command('clear_recovery');
/** {} -> the keys of the further records, oldest first. */
export const listRecoveryRecords = command('list_recovery_records');
/** {key} -> the further record `key` {path, content, saved_at}, or null. */
export const readRecoveryRecord = command('read_recovery_record');
/** {key} -> null once the further record `key` is gone. */
export const clearRecoveryRecord = command('clear_recovery_record');

// ---- the program ------------------------------------------------------------

/** {} -> the paths waiting to be opened (and the page counts as ready). */
export const takePendingOpen = command('take_pending_open');
/** {path} -> null once the path heads the recent list. */
export const addRecent = command('add_recent');
/** {path} -> null once the path is off the recent list. */
export const removeRecent = command('remove_recent');
/** {} -> null once the recent list is empty. */
export const clearRecents = command('clear_recents');
/** {} -> whether this system's settings make the program the Markdown handler (false here). */
export const isDefaultMdHandler = command('is_default_md_handler');
/** {} -> fails: only another platform can set the handler. */
export const setDefaultMdHandler = command('set_default_md_handler');
/** {} -> whether the program may read every folder (true here). */
export const checkFullDiskAccess = command('check_full_disk_access');

// ---- outside programs, archives, printing -----------------------------------

/** {} -> whether pandoc answers "--version". */
export const hasPandoc = command('has_pandoc');
/** {content, outPath, format, resourceDir} -> null once pandoc wrote `outPath`. */
export const pandocExport = command('pandoc_export');
/** {command, ext, dataBase64} -> the address the upload command printed. */
export const uploadImage = command('upload_image');
/** {outPath, files, texts} -> null once the store-only archive is written. */
export const writeTextpack = command('write_textpack');
/** {srcPath, destDir} -> null once the archive's entries are in `destDir`. */
export const unzipTextpack = command('unzip_textpack');
/** {path, rect, pages} -> null once the laid-out pages are printed to `path`. */
export const exportPdf = command('export_pdf');
/** {path} -> null once the page is printed to the PDF at `path` under its print rules. */
export const exportPdfNativeWin = command('export_pdf_native_win');
/** {text} -> a font cut down to the characters of `text`, for the print, as a data: URL. */
export const pdfFontSubset = command('pdf_font_subset');
