/* The sample payload's setup program. It opens no window: it records where it was started and
 * what it found beside it, then ends, so that a run of the sample installer can be checked.
 *
 * The record goes to the file that the environment variable PLAINSFX_SAMPLE_RECORD names, or
 * else to "plainsfx-sample-record.txt" in the temporary folder, one line each:
 *     program C:\...\zoi1A2B.tmp\setup.exe      the program's own path
 *     folder C:\...                              the folder it was started in
 *     file NAME SIZE ATTRIBUTES                  each file beside it (attributes in hex)
 *     end
 * It is written under another name first and then put in place, so a reader that finds the
 * record finds all of it. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

static void RecordFolder(FILE* record, const char* program) {
    char pattern[MAX_PATH];
    const char* lastSeparator = strrchr(program, '\\');
    const size_t folderLength = lastSeparator != NULL ? (size_t)(lastSeparator - program) : 0;
    WIN32_FIND_DATAA entry;
    HANDLE search;
    if (folderLength + 3 >= sizeof pattern)
        return;
    memcpy(pattern, program, folderLength);
    strcpy(pattern + folderLength, "\\*");
    search = FindFirstFileA(pattern, &entry);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            fprintf(record, "file %s %lu %lx\n", entry.cFileName, (unsigned long)entry.nFileSizeLow,
                    (unsigned long)entry.dwFileAttributes);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    char recordPath[MAX_PATH];
    char partPath[MAX_PATH + 8];
    char program[MAX_PATH];
    char folder[MAX_PATH];
    FILE* record;
    DWORD length;
    (void)instance;
    (void)previous;
    (void)commandLine;
    (void)show;

    length = GetEnvironmentVariableA("PLAINSFX_SAMPLE_RECORD", recordPath, sizeof recordPath);
    if (length == 0 || length >= sizeof recordPath) {
        length = GetTempPathA(sizeof recordPath, recordPath);
        if (length == 0 || length + 27 >= sizeof recordPath)
            return 1;
        strcat(recordPath, "plainsfx-sample-record.txt");
    }
    if (GetModuleFileNameA(NULL, program, sizeof program) == 0 ||
        GetCurrentDirectoryA(sizeof folder, folder) == 0)
        return 1;

    sprintf(partPath, "%s.part", recordPath);
    record = fopen(partPath, "w");
    if (record == NULL)
        return 1;
    fprintf(record, "program %s\nfolder %s\n", program, folder);
    RecordFolder(record, program);
    fprintf(record, "end\n");
    if (fclose(record) != 0)
        return 1;
    return MoveFileExA(partPath, recordPath, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
