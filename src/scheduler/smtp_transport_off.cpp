#include "scheduler/smtp_transport.h"

Status smtp_send(const SmtpRequest&) {
    return Failure{"this build of Norvane has no mail library (libcurl)"};
}

bool smtp_available() {
    return false;
}
