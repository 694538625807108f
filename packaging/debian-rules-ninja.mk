override_dh_auto_test:
ifeq (,$(filter nocheck,$(DEB_BUILD_OPTIONS)))
	ctest --test-dir obj-$(shell dpkg-architecture -qDEB_HOST_GNU_TYPE) --output-on-failure \
	  $(patsubst parallel=%,--parallel %,$(filter parallel=%,$(DEB_BUILD_OPTIONS))) \
	  --no-tests=error -L distribution
endif
