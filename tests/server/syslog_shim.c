/* Test stand-in for syslog, preloaded into the server: each message becomes one line
 * "PRIORITY TEXT" appended to the file named by TROVEX_SYSLOG_FILE. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

/* The four entry points all end here. Without the variable, or when the file can't be opened, the
   message is dropped silently; text beyond 2047 characters is cut. */
static void emit(int priority, const char *format, va_list args)
{
    const char *path = getenv("TROVEX_SYSLOG_FILE");
    if (!path)
        return;
    char text[2048];
    vsnprintf(text, sizeof text, format, args);
    FILE *file = fopen(path, "a");
    if (!file)
        return;
    size_t n = strlen(text);
    /* The mask removes the facility: LOG_DAEMON | LOG_ERR is 27 and prints as 3. A newline is
       added only if the text lacks one. */
    fprintf(file, "%d %s%s", priority & LOG_PRIMASK, text, n && text[n - 1] == '\n' ? "" : "\n");
    fclose(file);
}

void vsyslog(int priority, const char *format, va_list args)
{
    emit(priority, format, args);
}

void syslog(int priority, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    emit(priority, format, args);
    va_end(args);
}

/* Programs built with glibc's fortified headers call this name instead of vsyslog, so both must be
   replaced. */
void __vsyslog_chk(int priority, int flag, const char *format, va_list args)
{
    (void)flag;
    emit(priority, format, args);
}

void __syslog_chk(int priority, int flag, const char *format, ...)
{
    (void)flag;
    va_list args;
    va_start(args, format);
    emit(priority, format, args);
    va_end(args);
}
