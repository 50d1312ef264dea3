/* What Debian's libxcrypt source (lib/crypt-bcrypt.c) takes from the library's own
   crypt-port.h, for building its bcrypt alone: the $2a$, $2b$ and $2y$ prefixes on a
   little-endian mingw-w64 target. Used by scripts/windows-libs.sh only. */
#ifndef NORVANE_CRYPT_PORT_H
#define NORVANE_CRYPT_PORT_H 1

#include <assert.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#define INCLUDE_bcrypt 1
#define INCLUDE_bcrypt_a 1
#define INCLUDE_bcrypt_x 0
#define INCLUDE_bcrypt_y 1
#define XCRYPT_USE_BIGENDIAN 0
#define ARG_UNUSED(x) x __attribute__((__unused__))
/* The sizes libxcrypt's struct crypt_data gives an algorithm: its output and scratch space. */
#define CRYPT_OUTPUT_SIZE 384
#define ALG_SPECIFIC_SIZE 8192

void crypt_bcrypt_rn(const char *phrase, size_t phr_size, const char *setting, size_t set_size,
                     uint8_t *output, size_t out_size, void *scratch, size_t scr_size);
void crypt_bcrypt_a_rn(const char *phrase, size_t phr_size, const char *setting,
                       size_t set_size, uint8_t *output, size_t out_size, void *scratch,
                       size_t scr_size);
void crypt_bcrypt_y_rn(const char *phrase, size_t phr_size, const char *setting,
                       size_t set_size, uint8_t *output, size_t out_size, void *scratch,
                       size_t scr_size);
void gensalt_bcrypt_rn(unsigned long count, const uint8_t *rbytes, size_t nrbytes,
                       uint8_t *output, size_t o_size);
void gensalt_bcrypt_a_rn(unsigned long count, const uint8_t *rbytes, size_t nrbytes,
                         uint8_t *output, size_t o_size);
void gensalt_bcrypt_y_rn(unsigned long count, const uint8_t *rbytes, size_t nrbytes,
                         uint8_t *output, size_t o_size);

#endif
