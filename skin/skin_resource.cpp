// skin/skin_resource.cpp -- CSkinResource.
#include "skin/skin_resource.h"

// Buttons given the address of the member skin must not outlive this resource.
CSkinResource::CSkinResource() = default;
CSkinResource::~CSkinResource() = default;
