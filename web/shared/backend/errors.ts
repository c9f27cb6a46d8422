// The front end's face of the native CommandError, and the one rule that turns
// whatever the bridge rejects with into it.
import { ErrorShape } from "./records.ts";

export const ErrorCode = {
  INVALID_ARGS: "invalid_args",
  INVALID_SETTING: "invalid_setting",
  INVALID_PATH: "invalid_path",
  INVALID_NAME: "invalid_name",
  NOT_FOUND: "not_found",
  NOT_UTF8: "not_utf8",
  WORKSPACE_MISSING: "workspace_missing",
  TOO_LARGE: "too_large",
  NOT_IMAGE: "not_image",
  TIMEOUT: "timeout",
  NOT_IMPLEMENTED: "not_implemented",
  UNKNOWN_METHOD: "unknown_method",
  IO: "io",
} as const;

export type ErrorCode = (typeof ErrorCode)[keyof typeof ErrorCode];

export class BackendError extends Error {
  override readonly name = "BackendError";
  readonly code: string;

  constructor(code: string, message: string) {
    super(message);
    this.code = code;
  }
}

/**
 * A rejection value as a BackendError: a {code, message} object of strings keeps
 * both (other keys dropped); anything else, plain strings included, becomes "ipc"
 * with its string conversion.
 */
export function toBackendError(value: unknown): BackendError {
  if (value instanceof BackendError) return value;
  const shape = ErrorShape.safeParse(value);
  if (shape.success) return new BackendError(shape.data.code, shape.data.message);
  return new BackendError("ipc", String(value));
}

export function isBackendError(value: unknown, code?: string): value is BackendError {
  return value instanceof BackendError && (code === undefined || value.code === code);
}
