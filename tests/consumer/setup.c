/* The consumer's setup program. It opens no window: it writes where it was started and which
 * files lie beside it to the file that PLAINSFX_SAMPLE_RECORD names (the sample's record, so
 * that the same checks read it), one line each, then "end":
 *     program C:\...\zoi1A2B.tmp\setup.exe
 *     file NAME
 * It writes under another name first and then renames, so a reader sees all of it or none. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    char recordPath[MAX_PATH];
    char partPath[MAX_PATH + 8];
    char program[MAX_PATH];
    char pattern[MAX_PATH + 2];
    WIN32_FIND_DATAA entry;
    HANDLE search;
    FILE* record;
    char* separator;
    DWORD length;
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;

    length = GetEnvironmentVariableA("PLAINSFX_SAMPLE_RECORD", recordPath, sizeof recordPath);
    if (length == 0 || length >= sizeof recordPath ||
        GetModuleFileNameA(NULL, program, sizeof program) == 0)
        return 1;
    sprintf(partPath, "%s.part", recordPath);
    record = fopen(partPath, "w");
    if (record == NULL)
        return 1;
    fprintf(record, "program %s\n", program);
    strcpy(pattern, program);
    separator = strrchr(pattern, '\\');
    if (separator != NULL) {
        strcpy(separator, "\\*");
        search = FindFirstFileA(pattern, &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    fprintf(record, "file %s\n", entry.cFileName);
            } while (FindNextFileA(search, &entry));
            FindClose(search);
        }
    }
    fprintf(record, "end\n");
    fclose(record);
    return MoveFileExA(partPath, recordPath, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
