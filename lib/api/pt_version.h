// Version texts that PassThruReadVersion hands to callers and the open calls log.
#pragma once

constexpr char kDllVersion[] = "svn-head Built 16.08.24 13:44:37";
constexpr char kApiVersion[] = "04.04";
