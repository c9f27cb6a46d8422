/** The picture-scheme URL of a workspace-relative picture path: the whole path is one URI component. */
export function imageUrl(path: string): string {
  return `qmimg://localhost/${encodeURIComponent(path)}`;
}
