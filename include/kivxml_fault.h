/*
 * kivxml_fault.h: where and why kivXML refuses a document, for C and every
 * language that calls C.
 *
 * The functions live in a shared library of their own beside kivXML:
 * libkivXMLfault.so.1 (CMake: kivXML::fault; pkg-config: kivxml-fault) and
 * kivXMLfault.dll with its import library kivXMLfault.lib on Windows. It
 * carries or links its own libexpat and needs nothing of kivXML to run; a
 * program built with a C compiler alone links it as it links any C library.
 *
 * They run libexpat over the document with the rule kivXML parses by (a
 * reference to an entity whose declaration is never read, or to an external
 * entity, is refused rather than dropped; an element value past 2^31 - 2
 * bytes is refused where its element starts) and refuse exactly the
 * documents kivXMLFromString and the file parse of the C++ layer refuse
 * (kivXMLFromString reads up to the first NUL byte: pass that length for the
 * same answer). No tree is built.
 *
 * Results:
 *   1   refused: *line and *column (both from 1) say where libexpat stops,
 *       reason holds why, NUL-terminated and cut to reasonSize bytes with
 *       its NUL (never inside a UTF-8 sequence). A line or column past
 *       INT_MAX reads as INT_MAX.
 *   0   well-formed: nothing is written.
 *  -1   a bad argument (text or path NULL), a file that cannot be opened or
 *       read, or memory running out: *line and *column are set to 0, and
 *       reason holds the system's reason for an unreadable file, "out of
 *       memory", or "bad argument".
 * line, column and reason may each be NULL: that one is then not written.
 * A reasonSize of 0 writes nothing into reason either.
 *
 * Both are safe to call from several threads at once; they keep no state.
 */
#ifndef KIVXML_FAULT_H
#define KIVXML_FAULT_H

#include <stddef.h>

#if defined(_WIN32)
#if defined(KIVXML_FAULT_BUILDING)
#define KIVXML_FAULT_API __declspec(dllexport)
#else
#define KIVXML_FAULT_API __declspec(dllimport)
#endif
#define KIVXML_FAULT_CALL __cdecl
#else
#if defined(KIVXML_FAULT_BUILDING)
#define KIVXML_FAULT_API __attribute__((visibility("default")))
#else
#define KIVXML_FAULT_API
#endif
#define KIVXML_FAULT_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The document in the `length` bytes at `text` (need not be NUL-terminated;
 * a NUL byte inside is a byte of the document, which libexpat refuses). */
KIVXML_FAULT_API int KIVXML_FAULT_CALL kivLocateXMLFault(const char* text,
                                                         size_t length,
                                                         int* line, int* column,
                                                         char* reason,
                                                         size_t reasonSize);

/* The document in the file at `path` (as fopen takes it), read once in
 * 64 KiB pieces up to the fault or its end. */
KIVXML_FAULT_API int KIVXML_FAULT_CALL kivLocateXMLFaultInFile(
    const char* path, int* line, int* column, char* reason, size_t reasonSize);

#ifdef __cplusplus
}
#endif

#endif
