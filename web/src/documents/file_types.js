// The file name endings the open and save dialogs offer. Pure.

export const MARKDOWN_EXTENSIONS = ['md', 'markdown', 'mdown', 'txt'];
