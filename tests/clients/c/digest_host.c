/* A small PKCS #11 host, the kind whose error paths the recipes of
 * docs/testing-hosts.md drive: it digests a file with SHA-1 in 4 KiB parts
 * through the module it is given, while a thread of its own waits for slot
 * events and says what each one leaves in the slot. When a digest fails it
 * closes the session and starts again in a new one, once; when the token is
 * gone it waits for the watcher to see it back. C_Finalize ends the wait.
 * It is written against p11-kit's pkcs11.h, as hosts are.
 *
 *   cc -o digest_host digest_host.c $(pkg-config --cflags p11-kit-1) -ldl -pthread
 *   ./digest_host MODULE FILE
 */
#define _GNU_SOURCE /* pthread_timedjoin_np */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <p11-kit/pkcs11.h>

static CK_FUNCTION_LIST_PTR p11;

/* What the watcher has seen, for the main thread to wait on. */
static pthread_mutex_t seen_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t seen_change = PTHREAD_COND_INITIALIZER;
static int watching;
static int insertions_seen;

static const char *rv_text(CK_RV rv) {
    switch (rv) {
    case CKR_OK: return "CKR_OK";
    case CKR_DEVICE_ERROR: return "CKR_DEVICE_ERROR";
    case CKR_DEVICE_REMOVED: return "CKR_DEVICE_REMOVED";
    case CKR_SESSION_HANDLE_INVALID: return "CKR_SESSION_HANDLE_INVALID";
    case CKR_TOKEN_NOT_PRESENT: return "CKR_TOKEN_NOT_PRESENT";
    case CKR_CRYPTOKI_NOT_INITIALIZED: return "CKR_CRYPTOKI_NOT_INITIALIZED";
    default: {
        static char text[32];
        snprintf(text, sizeof text, "0x%08lX", (unsigned long)rv);
        return text;
    }
    }
}

static void *watch_slots(void *unused) {
    (void)unused;
    for (;;) {
        CK_SLOT_ID slot = 0;
        pthread_mutex_lock(&seen_lock);
        watching = 1;
        pthread_cond_broadcast(&seen_change);
        pthread_mutex_unlock(&seen_lock);
        CK_RV rv = p11->C_WaitForSlotEvent(0, &slot, NULL);
        if (rv != CKR_OK) {
            printf("slot watch ended: %s\n", rv_text(rv));
            return NULL;
        }
        CK_SLOT_INFO info;
        rv = p11->C_GetSlotInfo(slot, &info);
        const int present = rv == CKR_OK && (info.flags & CKF_TOKEN_PRESENT) != 0;
        printf("slot event: slot %lu, %s\n", (unsigned long)slot, present ? "token present" : "no token");
        pthread_mutex_lock(&seen_lock);
        if (present) ++insertions_seen;
        pthread_cond_broadcast(&seen_change);
        pthread_mutex_unlock(&seen_lock);
    }
}

/* wait_for_watcher waits, for at most 10 seconds, until `seen` holds of
 * what the watcher has seen. */
static int wait_for_watcher(const int *seen) {
    struct timespec limit;
    clock_gettime(CLOCK_REALTIME, &limit);
    limit.tv_sec += 10;
    pthread_mutex_lock(&seen_lock);
    while (*seen == 0) {
        if (pthread_cond_timedwait(&seen_change, &seen_lock, &limit) != 0) break;
    }
    const int held = *seen != 0;
    pthread_mutex_unlock(&seen_lock);
    return held;
}

/* digest_file digests the file in a session of its own; it gives the
 * first code that is not CKR_OK, and says which call gave it. */
static CK_RV digest_file(const char *path, unsigned char digest[20]) {
    CK_SESSION_HANDLE session;
    CK_RV rv = p11->C_OpenSession(0, CKF_SERIAL_SESSION, NULL, NULL, &session);
    if (rv != CKR_OK) {
        printf("C_OpenSession: %s\n", rv_text(rv));
        return rv;
    }
    FILE *file = fopen(path, "rb");
    if (file == NULL) {
        perror(path);
        exit(2);
    }
    CK_MECHANISM sha1 = {CKM_SHA_1, NULL, 0};
    const char *failed = "C_DigestInit";
    rv = p11->C_DigestInit(session, &sha1);
    unsigned char part[4096];
    size_t got;
    while (rv == CKR_OK && (got = fread(part, 1, sizeof part, file)) > 0) {
        failed = "C_DigestUpdate";
        rv = p11->C_DigestUpdate(session, part, (CK_ULONG)got);
    }
    fclose(file);
    if (rv == CKR_OK) {
        CK_ULONG length = 20;
        failed = "C_DigestFinal";
        rv = p11->C_DigestFinal(session, digest, &length);
    }
    if (rv != CKR_OK) printf("%s: %s\n", failed, rv_text(rv));
    /* A failed session is given up, whatever state the error left it in. */
    (void)p11->C_CloseSession(session);
    return rv;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s MODULE FILE\n", argv[0]);
        return 2;
    }
    void *module = dlopen(argv[1], RTLD_NOW);
    CK_C_GetFunctionList get_list = module ? (CK_C_GetFunctionList)dlsym(module, "C_GetFunctionList") : NULL;
    if (get_list == NULL || get_list(&p11) != CKR_OK) {
        fprintf(stderr, "%s: cannot load %s\n", argv[0], argv[1]);
        return 2;
    }
    /* Lines in the order they happen, whoever reads them. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    CK_C_INITIALIZE_ARGS args;
    memset(&args, 0, sizeof args);
    args.flags = CKF_OS_LOCKING_OK;
    CK_RV rv = p11->C_Initialize(&args);
    if (rv != CKR_OK) {
        printf("C_Initialize: %s\n", rv_text(rv));
        return 1;
    }
    pthread_t watcher;
    pthread_create(&watcher, NULL, watch_slots, NULL);

    unsigned char digest[20];
    int tries = 0;
    while ((rv = digest_file(argv[2], digest)) != CKR_OK && ++tries < 2) {
        if (rv == CKR_SESSION_HANDLE_INVALID || rv == CKR_TOKEN_NOT_PRESENT || rv == CKR_DEVICE_REMOVED) {
            printf("the token is gone; waiting for it\n");
            if (!wait_for_watcher(&insertions_seen)) break;
        }
        printf("starting again\n");
    }
    int status = 0;
    if (rv == CKR_OK) {
        for (int i = 0; i < 20; ++i) printf("%02x", digest[i]);
        printf("  %s\n", argv[2]);
    } else {
        printf("giving up\n");
        status = 1;
    }
    /* C_Finalize ends the watcher's wait. A wait that begins only after
     * it waits for the next C_Finalize, so the watcher is let start its
     * wait first, and should it come too late all the same, the host
     * cancels it. */
    (void)wait_for_watcher(&watching);
    p11->C_Finalize(NULL);
    struct timespec limit;
    clock_gettime(CLOCK_REALTIME, &limit);
    limit.tv_sec += 2;
    if (pthread_timedjoin_np(watcher, NULL, &limit) != 0) {
        pthread_cancel(watcher);
        pthread_join(watcher, NULL);
    }
    return status;
}
