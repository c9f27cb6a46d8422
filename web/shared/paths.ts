// Library paths as text: "/" between names, relative to the library's top, which is "".
// What makes a path valid is the library's rule (native, and the simulated library's
// shared/mock/paths.ts); these helpers only take valid paths apart and put them together.

export const joinPath = (dir: string, name: string) => (dir === "" ? name : `${dir}/${name}`);

/** The folder holding `path`; "" at the top. */
export function parentOf(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash);
}

/** The last name of `path`. */
export const fileNameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);

/** A note's file name without its ".md", which the library matches in any letter case. */
export const withoutNoteExtension = (name: string) => name.replace(/\.md$/i, "");

/** A note path's stem: its file name without ".md". */
export const stemOf = (path: string) => withoutNoteExtension(fileNameOf(path));

/** `path` equals `folder` or lies inside it. */
export function isUnder(path: string, folder: string): boolean {
  return path === folder || path.startsWith(`${folder}/`);
}

export const splitNotePath = (path: string) => ({ dir: parentOf(path), stem: stemOf(path) });
