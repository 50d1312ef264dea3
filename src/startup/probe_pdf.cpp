#include <hpdf.h>

#include "startup/capability_probes.h"

namespace {
void ignore_error(HPDF_STATUS, HPDF_STATUS, void*) {}
}  // namespace

bool probe_pdf() {
    HPDF_Doc pdf = HPDF_New(ignore_error, nullptr);
    if (!pdf) return false;
    bool ok = false;
    if (HPDF_Page page = HPDF_AddPage(pdf)) {
        ok = HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_LETTER, HPDF_PAGE_PORTRAIT) == HPDF_OK &&
             HPDF_GetFont(pdf, "Helvetica", nullptr) != nullptr &&
             HPDF_GetFont(pdf, "Helvetica-Bold", nullptr) != nullptr &&
             HPDF_GetError(pdf) == HPDF_OK;
    }
    HPDF_Free(pdf);
    return ok;
}
