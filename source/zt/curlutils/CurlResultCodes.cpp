/*
 * Translates a libcurl result into a program code through one stateless switch.
 * CurlWrapper::Perform calls it once a transfer has failed and throws the code it gets. Several
 * results share a code, so the libcurl result cannot be recovered from it.
 */
#include "CurlResultCodes.h"

namespace zt::curlutils
{

int32_t ProgramCodeForCurlResult(CURLcode result)
{
    // By name, so that a libcurl that renumbers its results still maps each one.
    switch (result)
    {
        case CURLE_UNSUPPORTED_PROTOCOL:
            return 58;
        case CURLE_FAILED_INIT:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
            return 363503;
        case CURLE_URL_MALFORMAT:
            return 54;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
            return 59;
        case CURLE_COULDNT_CONNECT:
            return 363500;
        case CURLE_REMOTE_ACCESS_DENIED:
            return 363516;
        // An answer that breaks off and one that never starts count as the same failure.
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return 363529;
        case CURLE_WRITE_ERROR:
            return 363510;
        case CURLE_UPLOAD_FAILED:
            return 363512;
        case CURLE_READ_ERROR:
            return 363511;
        case CURLE_OUT_OF_MEMORY:
            return 2;
        case CURLE_OPERATION_TIMEDOUT:
            return 56;
        // libcurl headers that define CURLE_SSL_CACERT as another name for
        // CURLE_PEER_FAILED_VERIFICATION would reject a separate case for it as a duplicate label.
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ISSUER_ERROR:
            return 363507;
        case CURLE_FILE_COULDNT_READ_FILE:
            return 363509;
        case CURLE_ABORTED_BY_CALLBACK:
            return 363508;
        case CURLE_TOO_MANY_REDIRECTS:
            return 363521;
        case CURLE_SEND_ERROR:
            return 363513;
        case CURLE_RECV_ERROR:
            return 363514;
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
            return 363506;
        case CURLE_BAD_CONTENT_ENCODING:
            return 363520;
        case CURLE_FILESIZE_EXCEEDED:
            return 363515;
        case CURLE_LOGIN_DENIED:
            return 363504;
        case CURLE_REMOTE_DISK_FULL:
            return 363519;
        case CURLE_REMOTE_FILE_EXISTS:
            return 363518;
        case CURLE_REMOTE_FILE_NOT_FOUND:
            return 363517;
        case CURLE_AGAIN:
            return 363522;
        // CURLE_OK has no case and would come out as 363523 too, so the caller must test for
        // success first. CURLE_HTTP_RETURNED_ERROR also ends here.
        default:
            return 363523;
    }
}

}  // namespace zt::curlutils
