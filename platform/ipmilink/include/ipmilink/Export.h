#pragma once
// What libipmilink exports: the declarations its headers mark with this;
// everything else in it is hidden.
#define IPMILINK_EXPORT __attribute__((visibility("default")))
