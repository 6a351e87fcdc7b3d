// Reading command replies leniently: a record's field under its camelCase
// key, else its snake_case one; a wrong or missing value reads as empty.

export type Rec = Record<string, unknown>;

export const isRec = (v: unknown): v is Rec => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The camelCase key, else the snake_case one. */
export const field = (r: Rec, camel: string, snake: string): unknown => (camel in r ? r[camel] : r[snake]);

export const txt = (v: unknown): string => (typeof v === 'string' ? v : '');

/** A finite number, else 0. */
export const int = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** The objects of a list (anything else reads as an empty list). */
export const recs = (raw: unknown): Rec[] => (Array.isArray(raw) ? raw.filter((x): x is Rec => typeof x === 'object' && x !== null) : []);
