// The HTTP transports in one include: the three request routines, RegexMatcher, the text, cookie
// and header helpers and EncodeBase64.
#pragma once

#include "client/http/encode_base64.h"
#include "client/http/http_helpers.h"
#include "client/http/regex_matcher.h"
#include "client/http/win_http_com_request.h"
#include "client/http/win_http_request.h"
#include "client/http/win_inet_request.h"
