// The window's one set of file operations for the views that act on the library.
import { loadBackend } from "../../shared/backend/index.ts";
import { FileOperations, type FileOperationsApi } from "./file-operations.ts";

let windowOperations: Promise<FileOperationsApi> | null = null;

/**
 * The window's file operations on its backend, for views that act on the library
 * (the sidebar, the trash list). They share the one queue, re-keying and suspension
 * rules with the note page, whose model builds its own on the same backend.
 */
export function fileOperationsNow(): Promise<FileOperationsApi> {
  windowOperations ??= loadBackend().then((backend) => FileOperations(backend));
  return windowOperations;
}
