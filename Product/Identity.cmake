# The product's identity, written once: the maker, the product, the VST
# plug-in code and the version. cmake/ProductIdentity.h.in turns it into the
# header the code reads (Core/ProductIdentity.h in the build tree); the store
# folders, the window-class prefix and the error window's texts come from it,
# and a test checks that Product/SharedData.xml's "project" object agrees.
set(TIDEWELL_MAKER_NAME "Quorvane")
set(TIDEWELL_PRODUCT_NAME "Tidewell")
set(TIDEWELL_PLUGIN_CODE "Tdwl")
set(TIDEWELL_VERSION "${PROJECT_VERSION}")
